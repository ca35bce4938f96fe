// Fetches the host's ACPI tables, publishes them, and lets drivers add their own.
#include "firmware_core/tables/acpi/acpi.h"

#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "firmware_core/tables/acpi/table_set.h"
#include "firmware_core/tables/acpi/tpm2_table.h"
#include "pcd/client.h"
#include "pcd/platform_io.h"
#include "uefi/protocol/acpi_table.h"

namespace lumvo::firmware_core::tables::acpi {
namespace {

// Connects the table set to its surroundings: fw_cfg supplies the host's files, two configuration
// table entries lead to the root pointer, and two protocols let drivers add, remove and list
// tables. InstallAcpi creates the set first, then adopts the host's tables and publishes them.
// Later changes through the protocol go to the same set and are published again.
constexpr EFI_ACPI_TABLE_VERSION kVersions = EFI_ACPI_TABLE_VERSION_1_0B | EFI_ACPI_TABLE_VERSION_2_0 |
                                             EFI_ACPI_TABLE_VERSION_3_0 | EFI_ACPI_TABLE_VERSION_4_0 |
                                             EFI_ACPI_TABLE_VERSION_5_0;

constinit TableSet table_set;
constinit Vector<HostPointer> host_pointers;

class FwCfgFiles final : public HostFiles {
 public:
  Result<uint32_t> SizeOf(AsciiText name) override { return TRY(device_.Find(name)).size; }

  Result<void> Read(AsciiText name, MutableBytes contents) override {
    TRY(device_.Open(name));
    return device_.Read(contents);
  }

  Result<void> Write(AsciiText name, uint32_t offset, Bytes bytes) override {
    HostPointer pointer{TRY(device_.Find(name)).item, offset, static_cast<uint32_t>(bytes.size()), 0};
    // PointerBytes allows at most 8 bytes, so they fit the value. A narrower pointer fills the low
    // bytes and leaves the rest 0.
    MemoryMove(MutableBytesOf(pointer.value), bytes);
    device_.Select(pointer.item);
    // The write goes on from the current position in the item, so the offset has to be skipped
    // first.
    TRY(device_.Skip(offset));
    TRY(device_.Write(bytes));
    // Recorded only once the host has taken the bytes, so a failed write leaves no entry.
    return host_pointers.Append(pointer);
  }

 private:
  FwCfg device_ = pcd::InitFwCfgAccess();
};

// The TPM2 table's revision is a setting of the TPM's page, which takes effect at the next boot.
Result<void> AdoptHostTables() {
  FwCfgFiles host;
  // The set takes over the loaded files, since adopted tables stay where they lie in them.
  TRY(table_set.Adopt(TRY(LoadedFiles::Load(host))));
  if (const Table* tpm2 = table_set.Find(kTpm2Signature)) {
    ApplyTpm2Revision(tpm2->bytes, pcd::ReadPcd(kPcdTpm2AcpiTableRev));
  }
  return {};
}

// A root pointer that leads to no table would only make the operating system complain.
Result<void> Publish() {
  // Null removes the configuration table's entry, as when the last table is uninstalled.
  const void* pointer = table_set.Tables().empty() ? nullptr : &table_set.RootPointer();
  TRY(BootServices().InstallConfigurationTable(&EFI_ACPI_20_TABLE_GUID, pointer));
  return BootServices().InstallConfigurationTable(&ACPI_10_TABLE_GUID, pointer);
}

Result<void> InstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL& /*self*/, const void* table, size_t size, size_t& key) {
  if (table == nullptr) return EFI_INVALID_PARAMETER;
  key = TRY(table_set.Install(BytesAt(table, size)))->key;
  // The root pointer keeps its address, but before the first table it was not published at all.
  return Publish();
}

Result<void> UninstallAcpiTable(EFI_ACPI_TABLE_PROTOCOL& /*self*/, size_t key) {
  TRY(table_set.Uninstall(key));
  return Publish();
}

Result<void> GetAcpiTable(size_t index, EFI_ACPI_DESCRIPTION_HEADER*& header, EFI_ACPI_TABLE_VERSION& version,
                          size_t& key) {
  // The index is only a position in the list, which can change when a table is removed; the key
  // stays with its table.
  if (index >= table_set.Tables().size()) return EFI_NOT_FOUND;
  const Table& table = table_set.Tables()[index];
  header = reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(table.bytes.data());
  version = kVersions;
  key = table.key;
  return {};
}

constexpr EFI_ACPI_TABLE_PROTOCOL kTableProtocol{Function<InstallAcpiTable>, Function<UninstallAcpiTable>};

constexpr EFI_ACPI_SDT_PROTOCOL kSdtProtocol{
    .AcpiVersion = kVersions,
    .GetAcpiTable = Function<GetAcpiTable>,
    .RegisterNotify = kUnsupported,
    .Open = kUnsupported,
    .OpenSdt = kUnsupported,
    .Close = kUnsupported,
    .GetChild = kUnsupported,
    .GetOption = kUnsupported,
    .SetOption = kUnsupported,
    .FindPath = kUnsupported,
};

}  // namespace

Result<void> InstallAcpi(EFI_HANDLE image) {
  table_set = TRY(TableSet::Create());
  // A failure to adopt is not fatal: the protocols are still installed, and the first table a
  // driver adds publishes the roots.
  if (AdoptHostTables()) TRY(Publish());
  return InstallForGood(image, {&kTableProtocol, &kSdtProtocol}).Status();
}

EFI_PHYSICAL_ADDRESS FindTable(uint32_t signature) {
  const Table* table = table_set.Find(signature);
  return table == nullptr ? 0 : AddressOf(table->bytes.data());
}

std::span<const HostPointer> PointersGivenToHost() { return host_pointers; }

}  // namespace lumvo::firmware_core::tables::acpi
