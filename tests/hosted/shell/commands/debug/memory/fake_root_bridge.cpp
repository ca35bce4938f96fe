// The fake root bridge.
#include "tests/hosted/shell/commands/debug/memory/fake_root_bridge.h"

#include <cstring>

#include "tests/support/check.h"
#include "uefi/industry/acpi.h"

namespace lumvo::tests {
namespace {

// Each part gets its own byte, so keys cannot collide: bus 1, device 0x1C, function 2 gives
// 0x11C02.
uint32_t Key(uint8_t bus, uint8_t device, uint8_t function) { return bus << 16 | device << 8 | function; }

// The kSpace argument picks the map, so each instantiation has its own bridge pointer. The
// callbacks ignore their protocol argument and reach the test's data through that static, which
// must be set before the first call.
template <std::map<uint64_t, uint8_t> FakeRootBridge::* kSpace>
struct Space {
  static inline FakeRootBridge* bridge = nullptr;

  static EFI_STATUS Read(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                         uint64_t address, size_t count, void* buffer) {
    auto* bytes = static_cast<uint8_t*>(buffer);
    // The width serves as the base-two logarithm of the unit's size: width 2 and count 3 make 12
    // bytes. An address never written reads as zero, because operator[] inserts a zero entry for
    // it.
    for (size_t index = 0; index < (size_t{1} << width) * count; ++index)
      bytes[index] = (bridge->*kSpace)[address + index];
    return EFI_SUCCESS;
  }
  static EFI_STATUS Write(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                          uint64_t address, size_t count, const void* buffer) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Storing single bytes lets a later read use another width: 0x12345678 written at 0x80000010
    // puts 0x78 there, and a two-byte read then gives 0x5678.
    for (size_t index = 0; index < (size_t{1} << width) * count; ++index)
      (bridge->*kSpace)[address + index] = bytes[index];
    return EFI_SUCCESS;
  }
};

using Ports = Space<&FakeRootBridge::ports>;
using Memory = Space<&FakeRootBridge::memory>;

}  // namespace

FakeRootBridge* FakeRootBridge::current_ = nullptr;

FunctionSpace::FunctionSpace(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t header_type) {
  // The 24-bit class code is split over two fields: 0x010802 puts 0x02 at 0x09 and 0x0108 at 0x0A.
  Set16(0, vendor).Set16(2, device).Set8(0x09, class_code & 0xFF).Set16(0x0A, class_code >> 8 & 0xFFFF);
  Set8(0x0E, header_type);
}

FunctionSpace& FunctionSpace::Set8(size_t offset, uint8_t value) {
  bytes.at(offset) = value;
  return *this;
}

FunctionSpace& FunctionSpace::Set16(size_t offset, uint16_t value) {
  // at() checks the last byte of the value, so an offset of 0xFFF throws instead of letting the
  // copy run past the array. Copying also allows odd offsets.
  std::memcpy(&bytes.at(offset + 1) - 1, &value, sizeof(value));
  return *this;
}

FunctionSpace& FunctionSpace::Set32(size_t offset, uint32_t value) {
  std::memcpy(&bytes.at(offset + 3) - 3, &value, sizeof(value));
  return *this;
}

FunctionSpace& FunctionSpace::Capability(uint8_t offset, uint8_t id, uint8_t next) {
  constexpr uint16_t kCapabilityList = 0x10;
  // Only the first call sets the head pointer, so the capability that starts the list must be
  // added first. Later ones are reached just through the next values.
  if ((bytes[6] & kCapabilityList) == 0) {
    bytes[6] |= kCapabilityList;
    // The mask drops the multi-function bit from the header type. Type 2 keeps its capability
    // pointer at 0x14, the others at 0x34.
    bytes[(bytes[0x0E] & 0x7F) == 2 ? 0x14 : 0x34] = offset;
  }
  return Set8(offset, id).Set8(offset + 1U, next);
}

FunctionSpace& FunctionSpace::ExtendedCapability(uint16_t offset, uint16_t id, uint16_t next, uint8_t version) {
  // One register holds the ID in bits 0-15, the version in 16-19 and the next offset from bit 20:
  // ID 1, version 1 and next 0x148 give 0x14810001.
  return Set32(offset, id | uint32_t{version} << 16 | uint32_t{next} << 20);
}

FakeRootBridge::FakeRootBridge(uint8_t last_bus, uint32_t segment, bool has_extended_space)
    : has_extended_space_(has_extended_space) {
  current_ = this;
  // Both pointers are set before the protocol is installed, since its callbacks follow them
  // without a check.
  Ports::bridge = Memory::bridge = this;
  const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR ranges[] = {
      {.ResType = ACPI_ADDRESS_SPACE_TYPE_BUS, .AddrRangeMax = last_bus, .AddrLen = last_bus + 1U},
      {.ResType = ACPI_ADDRESS_SPACE_TYPE_IO, .AddrRangeMax = 0xFFFF, .AddrLen = 0x10000},
      {.ResType = ACPI_ADDRESS_SPACE_TYPE_MEM,
       .AddrSpaceGranularity = 32,
       .AddrRangeMin = 0x8000'0000,
       .AddrRangeMax = 0x8FFF'FFFF,
       .AddrLen = 0x1000'0000},
  };
  const auto* start = reinterpret_cast<const uint8_t*>(ranges);
  resources_.assign(start, start + sizeof(ranges));
  // The end tag closes the descriptor list. The zero after it is its checksum byte, which ACPI
  // takes as a valid sum.
  resources_.push_back(ACPI_END_TAG_DESCRIPTOR);
  resources_.push_back(0);
  protocol_ = {
      .Mem = {Memory::Read, Memory::Write},
      .Io = {Ports::Read, Ports::Write},
      .Pci = {ReadConfiguration, WriteConfiguration},
      .Configuration = Configuration,
      .SegmentNumber = segment,
  };
  installed_ = Must(InstalledProtocols::Install(nullptr, {{EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::kGuid, &protocol_}}));
}

FakeRootBridge::~FakeRootBridge() {
  // Uninstalling comes first, while the configuration callbacks can still follow current_.
  installed_ = {};
  current_ = nullptr;
}

void FakeRootBridge::Add(uint8_t bus, uint8_t device, uint8_t function, const FunctionSpace& space) {
  functions_.insert_or_assign(Key(bus, device, function), space);
}

FunctionSpace& FakeRootBridge::At(uint8_t bus, uint8_t device, uint8_t function) {
  // Throws for a function that was not added. The reference is to the stored space, so a test sees
  // what was written through the protocol.
  return functions_.at(Key(bus, device, function));
}

// A null result has two meanings: with absent true the function does not exist, otherwise the
// address is bad. On a bad address absent is not touched, so the caller must start it as false.
uint8_t* FakeRootBridge::Locate(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                                bool& absent) {
  const auto place = std::bit_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS>(address);
  // A nonzero extended register wins over the 8-bit one, which cannot express offsets from 0x100
  // up.
  const size_t offset = place.ExtendedRegister != 0 ? place.ExtendedRegister : place.Register;
  const size_t size = (size_t{1} << width) * count;
  // The range test comes before the lookup, so device 32 is an error and not an absent function.
  // Without extended space, four bytes at 0xFE end at 0x102 and are refused.
  if (place.Device > 31 || place.Function > 7 || offset + size > (has_extended_space_ ? 0x1000U : 0x100U))
    return nullptr;
  const auto found = functions_.find(Key(place.Bus, place.Device, place.Function));
  absent = found == functions_.end();
  return absent ? nullptr : found->second.bytes.data() + offset;
}

EFI_STATUS FakeRootBridge::ReadConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*,
                                             EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, uint64_t address,
                                             size_t count, void* buffer) {
  bool absent = false;
  const uint8_t* bytes = current_->Locate(width, address, count, absent);
  const size_t size = (size_t{1} << width) * count;
  // As on a real bus, a missing function reads as all ones and the call succeeds, so a scan sees
  // vendor 0xFFFF.
  if (absent) {
    std::memset(buffer, 0xFF, size);
    return EFI_SUCCESS;
  }
  if (bytes == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(buffer, bytes, size);
  return EFI_SUCCESS;
}

EFI_STATUS FakeRootBridge::WriteConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*,
                                              EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, uint64_t address,
                                              size_t count, const void* buffer) {
  bool absent = false;
  uint8_t* bytes = current_->Locate(width, address, count, absent);
  // A write to a missing function is dropped without an error, matching the read side.
  if (absent) return EFI_SUCCESS;
  if (bytes == nullptr) return EFI_INVALID_PARAMETER;
  std::memcpy(bytes, buffer, (size_t{1} << width) * count);
  return EFI_SUCCESS;
}

// Hands out the bridge's own buffer and no copy, so the pointer is good only while the bridge
// lives.
EFI_STATUS FakeRootBridge::Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, void** resources) {
  *resources = current_->resources_.data();
  return EFI_SUCCESS;
}

}  // namespace lumvo::tests
