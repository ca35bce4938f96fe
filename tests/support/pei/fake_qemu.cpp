// The ports and registers that the PEI phase touches. The numbers are written out, to be independent of the firmware's.
#include "tests/support/pei/fake_qemu.h"

#include <set>

namespace lumvo::tests {
namespace {

using hardware::ControlRegister;

// Plays the machine's ports, PCI configuration space and CMOS, and reads page tables and MTRRs
// back as a processor would. The constructor lays down the state that the PEI phase starts from,
// and the setters change parts of it. In and Out share latched indexes: a write to an address port
// selects what the data port beside it reaches. Translate and CacheTypeAt work on whatever CR3 and
// the MSRs hold when they are called.
constexpr uint64_t kTableAddressBits = 0x0000'007F'FFFF'F000;

// 4 GiB in 2 MiB pages.
void BuildResetPageTables(uint64_t mask) {
  const uint64_t root = kResetPageTablesArea.base;
  auto* entries = PointerAt<uint64_t>(root);
  entries[0] = (root + 0x1000) | mask | 3;
  for (uint64_t index = 0; index < 4; ++index) entries[512 + index] = (root + (2 + index) * 0x1000) | mask | 3;
  // The four directories lie one after another, so one running index fills them: entry 1024 + 513
  // is the second of the second directory and maps 0x40200000.
  for (uint64_t index = 0; index < 2048; ++index) entries[1024 + index] = index << 21 | mask | 0x83;
}

}  // namespace

hardware::CpuidResult CpuidSpelling(std::string_view text, uint32_t eax) {
  const auto words = Load<std::array<uint32_t, 3>>(BytesOf(text));
  // CPUID leaf 0 spells its text in EBX, EDX, ECX, hence the swapped last two words: "Auth",
  // "enti", "cAMD".
  return {eax, words[0], words[2], words[1]};
}

FakeQemu::FakeQemu(uint64_t encryption_mask) {
  SetHostBridge(0x29C0);
  SetProcessor("AuthenticAMD", 40, false);
  AddE820Entry(0, 512 * kMiB, 1);
  cpuid[1] = {0x600, 0x800, 1U << 31, 1 << 6 | 1 << 12 | 1 << 19};
  msrs = {{0x1B, 0xFEE00900}, {0xFE, 0x100 | kVariableMtrrCount}, {0xC0000080, 0x500}};
  BuildResetPageTables(encryption_mask);
  control_registers = {{ControlRegister::kCr0, 0x80000033}, {ControlRegister::kCr3, kResetPageTablesArea.base}};
  idt = {32 * 16 - 1, kTemporaryRamArea.End() - 0x200};
  gdt = {0x47, kResetScratchArea.base};
}

void FakeQemu::SetHostBridge(uint16_t id) { PciRegister(0, 0, 0) = uint32_t{id} << 16; }

void FakeQemu::SetProcessor(std::string_view vendor, unsigned address_bits, bool gigabyte_pages) {
  cpuid[0] = CpuidSpelling(vendor, 0xD);
  cpuid[0x80000000] = {0x80000008, 0, 0, 0};
  cpuid[0x80000001].edx = gigabyte_pages ? 1 << 26 : 0;
  cpuid[0x80000008].eax = address_bits;
}

void FakeQemu::AddE820Entry(uint64_t base, uint64_t length, uint32_t type) {
  // A copy, so that replacing the file cannot disturb the bytes it is rebuilt from.
  const std::vector<uint8_t> earlier = fw_cfg.files["etc/e820"];
  fw_cfg.SetFile("etc/e820", earlier, base, length, type);
}

std::optional<Translation> FakeQemu::Translate(uint64_t address) {
  uint64_t entry = control_registers[ControlRegister::kCr3];
  for (unsigned shift = 39;; shift -= 9) {
    entry = PointerAt<uint64_t>(entry & kTableAddressBits)[address >> shift & 511];
    if ((entry & 1) == 0) return std::nullopt;
    // The walk ends at a 4 KiB entry or at one with the large-page bit. With the reset tables,
    // 0x40200000 stops at shift 21, a page of 2 MiB.
    if (shift == 12 || (entry & 0x80) != 0) return Translation{entry, Bit(shift)};
  }
}

uint8_t FakeQemu::CacheTypeAt(uint64_t address) {
  if ((msrs[0x2FF] & 0xC00) != 0xC00) return 0;
  if (address < kMiB) {
    const uint64_t field = address < 0x80000 ? address >> 16 : address < 0xC0000 ? address >> 14 : address >> 12;
    // Each MSR holds eight one-byte fields. For 0xA0000 the field is 40, so the MSR is 0x259 and
    // the byte its lowest.
    const uint64_t msr = address < 0x80000 ? 0x250 : field / 8 + (address < 0xC0000 ? 0x258 - 4 : 0x268 - 24);
    return static_cast<uint8_t>(msrs[static_cast<uint32_t>(msr)] >> field % 8 * 8);
  }
  std::set<uint8_t> types;
  for (uint32_t msr = 0x200; msr < 0x200 + 2 * (msrs[0xFE] & 0xFF); msr += 2) {
    const uint64_t mask = msrs[msr + 1];
    if ((mask & 0x800) != 0 && ((address ^ msrs[msr]) & mask) >> 12 == 0) types.insert(msrs[msr] & 0xFF);
  }
  if (types.empty()) return msrs[0x2FF] & 7;
  // The set is sorted, so its first element is the winner: {0, 6} gives 0 and {4, 6} gives 4,
  // while {1, 6} is undefined.
  return types.size() == 1 || types.contains(0) || types == std::set<uint8_t>{4, 6} ? *types.begin() : 0xFF;
}

uint32_t& FakeQemu::PciRegister(unsigned device, unsigned function, unsigned offset) {
  // The key has the form of the value written to port 0xCF8, so tests and firmware reach the same
  // registers.
  return pci_registers_[0x80000000 | device << 11 | function << 8 | offset];
}

uint16_t FakeQemu::HotPlugPorts() { return PciRegister(0, 0, 0) >> 16 == 0x29C0 ? 0xCD8 : 0xAF00; }

uint32_t FakeQemu::In(uint16_t port, size_t width) {
  if (FakeFwCfg::Decodes(port)) return fw_cfg.In();
  if (port == 0x71) return cmos.at(cmos_index_);
  if (port == 0x3FD) return 0x60;
  if (port == 0xCF8) return pci_address;
  // The inherited In supplies the mask for the width. With 0x80000000 selected, two bytes from
  // 0xCFE give the host bridge's device number.
  if (port >> 2 == 0xCFC >> 2) return pci_registers_[pci_address] >> port % 4 * 8 & FakeHardware::In(port, width);
  const bool selected = selected_processor_ < processors.size();
  if (port == HotPlugPorts()) return processors.empty() ? 1 : 0;
  if (port == HotPlugPorts() + 4) return selected && processors[selected_processor_];
  if (port == HotPlugPorts() + 8) return selected ? selected_processor_ : 0;
  return other_ports[port];
}

void FakeQemu::Out(uint16_t port, size_t width, uint32_t value) {
  if (FakeFwCfg::Decodes(port)) return fw_cfg.Out(port, value);
  if (port == 0x70) cmos_index_ = static_cast<uint8_t>(value);
  if (port == 0x71) cmos.at(cmos_index_) = static_cast<uint8_t>(value);
  if (port == 0x3F8 && (other_ports[0x3FB] & 0x80) == 0) serial += static_cast<char>(value);
  if (port == 0xCF8) pci_address = value;
  if (port >> 2 == 0xCFC >> 2) {
    // Replaces only the bytes written; the rest of the register stays.
    MemoryMove(MutableBytesOf(pci_registers_[pci_address]).subspan(port % 4), BytesOf(value).first(width));
  }
  if (port == HotPlugPorts()) selected_processor_ = value;
  // Runs for the ports handled above too: the serial check relies on the value kept for 0x3FB.
  other_ports[port] = value;
}

}  // namespace lumvo::tests
