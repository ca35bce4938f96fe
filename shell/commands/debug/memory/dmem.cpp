// dmem: dumps memory or memory-mapped I/O, and sums up the system table when it is what is dumped.
#include "base/services/protocol.h"
#include "shell/commands/debug/memory/commands.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/numbers.h"
#include "uefi/industry/acpi.h"
#include "uefi/industry/smbios.h"
#include "uefi/protocol/pci_root_bridge_io.h"
#include "uefi/system_table.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-mmio"}};

constexpr uint64_t kDefaultSize = 0x200;

// The configuration tables that the summary names, in its order; nothing stands for a line that always shows 0.
constexpr EFI_GUID kMpsTableGuid = "EB9D2D2F-2D88-11D3-9A16-0090273FC14D"_guid;
constexpr EFI_GUID kMemoryAttributesTableGuid = "DCFA911D-26EB-469F-A220-38B7DC461220"_guid;
constexpr EFI_GUID kRtPropertiesTableGuid = "EB66918A-7EEF-402A-842E-931D21C38AE9"_guid;
constexpr EFI_GUID kSystemResourceTableGuid = "B122A263-3661-4F68-9929-78F8B0D62180"_guid;
constexpr EFI_GUID kDebugImageInfoTableGuid = "49152E77-1ADA-4764-B7A2-7AFEFED95E8B"_guid;
constexpr EFI_GUID kImageExecutionInfoTableGuid = "D719B2CB-3D3A-4596-A3BC-DAD00E67656F"_guid;
constexpr EFI_GUID kJsonConfigDataTableGuid = "87367F87-1119-41CE-AAEC-8BE0111F558A"_guid;
constexpr EFI_GUID kJsonCapsuleDataTableGuid = "35E7A725-8DD2-4CAC-8011-33CDA8109056"_guid;
constexpr EFI_GUID kJsonCapsuleResultTableGuid = "DBC461C3-B3DE-422A-B9B4-9886FD49A1E5"_guid;
constexpr EFI_GUID kHiiDatabaseExportGuid = "EF9FC172-A1B2-4693-B327-6D32FC416042"_guid;

// The last entry with any of the GUIDs; 0 for none.
uint64_t FindTable(std::initializer_list<const EFI_GUID*> guids) {
  const EFI_SYSTEM_TABLE& system = SystemTable();
  uint64_t found = 0;
  for (const EFI_CONFIGURATION_TABLE& entry : std::span(system.ConfigurationTable, system.NumberOfTableEntries)) {
    for (const EFI_GUID* guid : guids) {
      if (entry.VendorGuid == *guid) found = AddressOf(entry.VendorTable);
    }
  }
  return found;
}

void PrintSystemTableSummary() {
  const EFI_SYSTEM_TABLE& system = SystemTable();
  const auto table = [](const EFI_GUID& guid) { return FindTable({&guid}); };
  constexpr uint64_t kNotLooked = 0;
  Print(kSystemTableSummary, AddressOf(&system), system.Hdr.HeaderSize, system.Hdr.Revision, AddressOf(system.ConIn),
        AddressOf(system.ConOut), AddressOf(system.StdErr), AddressOf(system.RuntimeServices),
        AddressOf(system.BootServices), kNotLooked, table(ACPI_10_TABLE_GUID), table(EFI_ACPI_20_TABLE_GUID),
        table(kMpsTableGuid), FindTable({&SMBIOS_TABLE_GUID, &SMBIOS3_TABLE_GUID}), kNotLooked,
        table(kMemoryAttributesTableGuid), table(kRtPropertiesTableGuid), table(kSystemResourceTableGuid),
        table(kDebugImageInfoTableGuid), table(kImageExecutionInfoTableGuid), table(kJsonConfigDataTableGuid),
        table(kJsonCapsuleDataTableGuid), table(kJsonCapsuleResultTableGuid), kNotLooked, table(kHiiDatabaseExportGuid),
        kNotLooked);
}

Result<void> DumpMappedIo(const Invocation& call, uint64_t address, uint64_t size) {
  auto* bridge = FindProtocolInterface<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>();
  if (bridge == nullptr) return call.Fail(EFI_NOT_FOUND, kNoRootBridge);
  if (size > SIZE_MAX) return EFI_OUT_OF_RESOURCES;
  Buffer bytes = TRY(Buffer::OfSize(size));
  if (EFI_ERROR(bridge->Mem.Read(bridge, EfiPciWidthUint8, address, bytes.size(), bytes.data())))
    return call.Fail(EFI_NOT_FOUND, kProblemAccessing);
  Print(kMmioHeading, address, size);
  PrintHexDump(2, address, bytes.View());
  return {};
}

Result<void> DmemCommandHandler(const Invocation& call) {
  uint64_t address = AddressOf(&SystemTable());
  uint64_t size = sizeof(EFI_SYSTEM_TABLE);
  Result<void> outcome;
  if (const auto text = call.GetPositionalValue(1)) {
    const Result<uint64_t> number = TextToUint64(*text, kHexadecimal);
    if (number) address = *number;
    if (!number) outcome = call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *text);
    size = kDefaultSize;
  }
  if (const auto text = call.GetPositionalValue(2)) {
    const Result<uint64_t> number = TextToUint64(*text, kHexadecimal);
    if (number) size = *number;
    if (!number) outcome = call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *text);
  }
  TRY(outcome);
  if (call.HasFlag(u"-mmio")) return DumpMappedIo(call, address, size);
  Print(kMemoryHeading, address, size);
  PrintHexDump(2, address, BytesAt(PointerAt(address), size));
  if (address == AddressOf(&SystemTable())) PrintSystemTableSummary();
  return {};
}

}  // namespace

constinit const Command kDmemCommand{u"dmem", DmemCommandHandler, kDmemManual, kFlags, AtMost(2)};

}  // namespace lumvo::shell::commands::debug::memory
