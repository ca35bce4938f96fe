// The host bridges that we know, and the ACPI power-management block that goes with each.
#pragma once

#include "base/machine/pci_config.h"
#include "base/result/result.h"
#include "uefi/lumvo/platform_state.h"

namespace lumvo::inline base {

inline constexpr uint32_t kHostBridge = PciAddress(0, 0, 0);
inline constexpr uint32_t kQ35LpcBridge = PciAddress(0, 0x1F, 0);

// Where Q35 has PCI Express configuration space, once MachineBringUpPeim has run.
inline constexpr uint64_t kPciExpressWindowBase = 0xE0000000;
inline constexpr uint64_t kPciExpressWindowSize = 0x10000000;

uint16_t ReadHostBridgeId();

// Gives the block its ports, unless it has them. Every PEI module does this first.
void EnablePmIoBlock();
// The same; where it has to act, it also lets the block's PCI function decode ports.
void EnsurePmIoBlockDecodes();

// The first port of the block, or EFI_UNSUPPORTED on a machine without one.
Result<uint16_t> LocatePmIoBlock();

}  // namespace lumvo::inline base
