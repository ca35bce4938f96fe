// Reading a root bridge's descriptors, which end at their end tag.
#include "shell/lib/root_bridges.h"

#include "base/services/protocol.h"
#include "uefi/industry/pci.h"

namespace lumvo::shell::inline lib {
namespace {

// Far more than any bridge has; a list without its end tag is cut here.
constexpr size_t kMostRanges = 64;

}  // namespace

bool RootBridgeConfiguration::Decodes(uint8_t type, uint64_t value) const {
  if (ranges.empty()) return type == ACPI_ADDRESS_SPACE_TYPE_BUS && value <= PCI_MAX_BUS;
  for (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR& range : ranges) {
    if (range.ResType == type && value >= range.AddrRangeMin && value <= range.AddrRangeMax) return true;
  }
  return false;
}

Result<Vector<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR>> RootBridgeConfiguration::BusRanges() const {
  Vector<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR> buses;
  if (ranges.empty())
    TRY(buses.Append(
        {.ResType = ACPI_ADDRESS_SPACE_TYPE_BUS, .AddrRangeMax = PCI_MAX_BUS, .AddrLen = PCI_MAX_BUS + 1}));
  for (const EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR& range : ranges) {
    if (range.ResType == ACPI_ADDRESS_SPACE_TYPE_BUS) TRY(buses.Append(range));
  }
  return buses;
}

Result<RootBridgeConfiguration> GetRootBridgeConfiguration(EFI_HANDLE handle) {
  RootBridgeConfiguration bridge{.io = TRY(ProtocolOn<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>(handle))};
  void* resources = nullptr;
  const EFI_STATUS status = bridge.io->Configuration(bridge.io, &resources);
  if (status == EFI_UNSUPPORTED) return bridge;
  TRY(status);
  const auto* tag = static_cast<const uint8_t*>(resources);
  for (size_t count = 0; tag != nullptr && *tag == ACPI_ADDRESS_SPACE_DESCRIPTOR && count < kMostRanges; ++count) {
    EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR range;
    __builtin_memcpy(&range, tag, sizeof(range));
    TRY(bridge.ranges.Append(range));
    tag += sizeof(range);
  }
  return bridge;
}

}  // namespace lumvo::shell::inline lib
