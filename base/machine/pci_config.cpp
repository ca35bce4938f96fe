// The address and the data port are used as a pair, with nothing allowed in between.
#include "base/machine/pci_config.h"

#include "base/machine/interrupts.h"
#include "base/machine/io.h"

namespace lumvo::inline base {
namespace {

class SelectedRegister {
 public:
  explicit SelectedRegister(uint32_t address) : address_(address), previous_(ReadPort32(kPciAddressPort)) {
    WritePort32(kPciAddressPort, PciAddressPortValue(address));
  }
  SelectedRegister(const SelectedRegister&) = delete;
  ~SelectedRegister() { WritePort32(kPciAddressPort, previous_); }

  uint16_t Port() const { return kPciDataPort + address_ % sizeof(uint32_t); }

 private:
  MaskedInterrupts masked_;
  uint32_t address_;
  uint32_t previous_;
};

}  // namespace

uint8_t PciConfigRead8(uint32_t address) { return ReadPort8(SelectedRegister(address).Port()); }
uint16_t PciConfigRead16(uint32_t address) { return ReadPort16(SelectedRegister(address).Port()); }
uint32_t PciConfigRead32(uint32_t address) { return ReadPort32(SelectedRegister(address).Port()); }
void PciConfigWrite8(uint32_t address, uint8_t value) { WritePort8(SelectedRegister(address).Port(), value); }
void PciConfigWrite16(uint32_t address, uint16_t value) { WritePort16(SelectedRegister(address).Port(), value); }
void PciConfigWrite32(uint32_t address, uint32_t value) { WritePort32(SelectedRegister(address).Port(), value); }

void PciConfigSetBits8(uint32_t address, uint8_t bits) {
  const SelectedRegister selected(address);
  SetPortBits8(selected.Port(), bits);
}

uint32_t PciConfigUpdate32(uint32_t address, uint32_t kept_bits, uint32_t new_bits) {
  const SelectedRegister selected(address);
  const uint32_t value = (ReadPort32(selected.Port()) & kept_bits) | new_bits;
  WritePort32(selected.Port(), value);
  return value;
}

}  // namespace lumvo::inline base
