// Resetting the machine and switching it off.
#pragma once

#include <optional>

#include "uefi/runtime_services.h"

namespace lumvo::firmware_core::runtime {

inline constexpr uint16_t kResetControlPort = 0xCF9;
inline constexpr uint8_t kWarmResetCommand = 0x06;
inline constexpr uint8_t kColdResetCommand = 0x0E;

// In the ACPI power-management block.
inline constexpr uint16_t kPowerControlOffset = 4;
inline constexpr uint16_t kPowerOffCommand = 0x2000;  // Sleep, of type 0.

// Without such a block, switching off only stops the processor.
void UsePowerManagementBlock(std::optional<uint16_t> first_port);

[[noreturn]] void ResetSystem(EFI_RESET_TYPE type, EFI_STATUS status, size_t data_size, const void* data);

}  // namespace lumvo::firmware_core::runtime
