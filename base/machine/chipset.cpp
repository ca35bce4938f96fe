// The registers that place and enable the power-management block.
#include "base/machine/chipset.h"

#include "uefi/industry/pci.h"

namespace lumvo::inline base {
namespace {

struct PmBlock {
  uint16_t host_bridge;
  uint32_t function;
  uint8_t enable_register;
  uint8_t enable_bit;
  uint16_t base_mask;
  uint16_t base;
};

constexpr uint8_t kBaseRegister = 0x40;
constexpr uint16_t kFixedPmBase = 0x600;
constexpr PmBlock kPmBlocks[] = {
    {kHostBridgeI440fx, PciAddress(0, 1, 3), 0x80, 0x01, 0xFFC0, 0xB000},
    {kHostBridgeQ35, kQ35LpcBridge, 0x44, 0x80, 0xFF80, 0x600},
};

const PmBlock* PmBlockOf(uint16_t host_bridge) {
  for (const PmBlock& block : kPmBlocks) {
    if (block.host_bridge == host_bridge) return &block;
  }
  return nullptr;
}

// The block, if it was not enabled before.
const PmBlock* EnableBlock() {
  const PmBlock* block = PmBlockOf(ReadHostBridgeId());
  if (block == nullptr || (PciConfigRead8(block->function + block->enable_register) & block->enable_bit) != 0) {
    return nullptr;
  }
  PciConfigUpdate32(block->function + kBaseRegister, ~uint32_t{block->base_mask}, block->base);
  PciConfigSetBits8(block->function + block->enable_register, block->enable_bit);
  return block;
}

}  // namespace

uint16_t ReadHostBridgeId() { return PciConfigRead16(kHostBridge + PCI_DEVICE_ID_OFFSET); }

void EnablePmIoBlock() { EnableBlock(); }

void EnsurePmIoBlockDecodes() {
  if (const PmBlock* block = EnableBlock())
    PciConfigSetBits8(block->function + PCI_COMMAND_OFFSET, PCI_COMMAND_IO_SPACE);
}

Result<uint16_t> LocatePmIoBlock() {
  const uint16_t host_bridge = ReadHostBridgeId();
  if (host_bridge == kHostBridgeFixedWindow) return kFixedPmBase;
  const PmBlock* block = PmBlockOf(host_bridge);
  if (block == nullptr) return EFI_UNSUPPORTED;
  return static_cast<uint16_t>(PciConfigRead16(block->function + kBaseRegister) & block->base_mask);
}

}  // namespace lumvo::inline base
