// The virtual machine as the reset code leaves it to the PEI phase: at first a Q35 with 512 MiB and one processor.
#pragma once

#include <array>
#include <optional>

#include "tests/support/pei/fake_fw_cfg.h"
#include "tests/support/pei/guest_memory.h"
#include "tests/support/platform/fake_hardware.h"

namespace lumvo::tests {

// Thrown where the firmware would spin for ever.
struct MachineStopped {};

// What the processor would find for an address.
struct Translation {
  uint64_t entry;
  uint64_t page_size;
};

class FakeQemu : public FakeHardware {
 public:
  static constexpr size_t kVariableMtrrCount = 8;

  explicit FakeQemu(uint64_t encryption_mask = 0);

  void SetHostBridge(uint16_t id);
  void SetProcessor(std::string_view vendor, unsigned address_bits, bool gigabyte_pages);
  void AddE820Entry(uint64_t base, uint64_t length, uint32_t type);
  void AllowS3() { fw_cfg.SetFile("etc/system-states", std::array<uint8_t, 6>{0x80, 0, 0, 0x81, 0, 0x80}); }

  // Walks the active tables; nothing where an access would fault.
  std::optional<Translation> Translate(uint64_t address);
  // Combines the MTRRs as the processor does; 0xFF where the outcome is undefined.
  uint8_t CacheTypeAt(uint64_t address);
  uint32_t& PciRegister(unsigned device, unsigned function, unsigned offset);

  uint32_t In(uint16_t port, size_t width) override;
  void Out(uint16_t port, size_t width, uint32_t value) override;
  uint64_t ReadMapped(uint64_t address, size_t /*width*/) override { return mapped[address]; }
  void WriteMapped(uint64_t address, size_t /*width*/, uint64_t value) override { mapped[address] = value; }
  void SpinForever() override { throw MachineStopped(); }

  GuestMemory memory;
  FakeFwCfg fw_cfg;
  std::array<uint8_t, 128> cmos{};
  std::vector<bool> processors{true};  // Whether each slot is filled; no slots mean the older hot-plug interface.
  std::map<uint64_t, uint64_t> mapped;
  std::map<uint16_t, uint32_t> other_ports;
  std::string serial;
  uint32_t pci_address = 0;

 private:
  uint16_t HotPlugPorts();

  std::map<uint32_t, uint32_t> pci_registers_;
  uint8_t cmos_index_ = 0;
  uint32_t selected_processor_ = 0;
};

// The leaf that spells these twelve characters.
hardware::CpuidResult CpuidSpelling(std::string_view text, uint32_t eax);

}  // namespace lumvo::tests
