// The opcodes of dependency expressions, which say in postfix form what a module needs before it can run.
#pragma once

#include <cstdint>

inline constexpr uint8_t EFI_DEP_BEFORE = 0x00;  // DXE only; a file name follows.
inline constexpr uint8_t EFI_DEP_AFTER = 0x01;   // DXE only; a file name follows.
inline constexpr uint8_t EFI_DEP_PUSH = 0x02;    // The GUID of a PPI or protocol follows.
inline constexpr uint8_t EFI_DEP_AND = 0x03;
inline constexpr uint8_t EFI_DEP_OR = 0x04;
inline constexpr uint8_t EFI_DEP_NOT = 0x05;
inline constexpr uint8_t EFI_DEP_TRUE = 0x06;
inline constexpr uint8_t EFI_DEP_FALSE = 0x07;
inline constexpr uint8_t EFI_DEP_END = 0x08;
inline constexpr uint8_t EFI_DEP_SOR = 0x09;  // DXE only: schedule on request.
