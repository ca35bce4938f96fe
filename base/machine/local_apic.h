// This processor's local APIC, in xAPIC or x2APIC mode, in any kind of guest.
#pragma once

#include "uefi/types.h"

namespace lumvo::inline base {

inline constexpr uint64_t kDefaultLocalApicBase = 0xFEE00000;

// Registers are named by their offsets in xAPIC mode.
inline constexpr uint32_t kApicIdRegister = 0x20;
inline constexpr uint32_t kApicSpuriousInterruptRegister = 0xF0;
inline constexpr uint32_t kApicLint0Register = 0x350;
inline constexpr uint32_t kApicLint1Register = 0x360;

enum class ApicMode { kXApic = 1, kX2Apic = 2 };

ApicMode QueryApicMode();
uint64_t LocateLocalApicBase();

uint32_t ReadApicRegister(uint32_t offset);
void WriteApicRegister(uint32_t offset, uint32_t value);

uint32_t ReadApicIdentifier();
// The one that the processor had at reset.
uint32_t ReadInitialApicIdentifier();

// Enables the APIC, and lets the legacy interrupt controller and NMI through it.
void ProgramVirtualWire();

// Starting the other processors: INIT leaves each waiting for a start-up, whose vector is the page of its real-mode
// code, below 1 MiB.
void SendInitToOtherProcessors();
void SendStartupToOtherProcessors(uint8_t vector);

// Management interrupts.
void SendSmiToOtherProcessors();
void SendSmiToThisProcessor();

}  // namespace lumvo::inline base
