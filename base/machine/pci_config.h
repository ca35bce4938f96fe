// PCI configuration space through ports 0xCF8 and 0xCFC. An access leaves the address port as it found it.
#pragma once

#include "uefi/types.h"

namespace lumvo::inline base {

// The packed form, which is also the offset in the PCI Express configuration window.
constexpr uint32_t PciAddress(uint32_t bus, uint32_t device, uint32_t function, uint32_t offset = 0) {
  return bus << 20 | device << 15 | function << 12 | offset;
}

inline constexpr uint16_t kPciAddressPort = 0xCF8;
inline constexpr uint16_t kPciDataPort = 0xCFC;

// What selects the 32-bit register that holds an address.
constexpr uint32_t PciAddressPortValue(uint32_t address) {
  constexpr uint32_t kEnable = 0x80000000, kFunctionMask = 0xFFFF00, kRegisterMask = 0xFC;
  return kEnable | (address >> 4 & kFunctionMask) | (address & kRegisterMask);
}

uint8_t PciConfigRead8(uint32_t address);
uint16_t PciConfigRead16(uint32_t address);
uint32_t PciConfigRead32(uint32_t address);
void PciConfigWrite8(uint32_t address, uint8_t value);
void PciConfigWrite16(uint32_t address, uint16_t value);
void PciConfigWrite32(uint32_t address, uint32_t value);

void PciConfigSetBits8(uint32_t address, uint8_t bits);
// Gives the new value.
uint32_t PciConfigUpdate32(uint32_t address, uint32_t kept_bits, uint32_t new_bits);

}  // namespace lumvo::inline base
