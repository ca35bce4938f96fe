// Adds a disk's range to the NVDIMM firmware interface table and takes it out again, each time as a whole new table.
#include "drivers/ram_disk/nfit.h"

#include "base/formats/firmware_volume.h"
#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"
#include "drivers/ram_disk/secondary_table.h"
#include "uefi/pi/firmware_file.h"
#include "uefi/protocol/acpi_table.h"
#include "uefi/protocol/firmware_volume2.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::drivers::ram_disk {
namespace {

using Nfit = EFI_ACPI_NVDIMM_FIRMWARE_INTERFACE_TABLE;
using RangeStructure = EFI_ACPI_NFIT_SYSTEM_PHYSICAL_ADDRESS_RANGE_STRUCTURE;

// What every structure of the table begins with.
struct StructureHeader {
  uint16_t type;
  uint16_t length;
};

constexpr size_t kChecksumOffset = offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum);

struct AcpiState {
  EFI_ACPI_TABLE_PROTOCOL* tables = nullptr;
  EFI_ACPI_SDT_PROTOCOL* sdt = nullptr;
  std::optional<size_t> secondary_key;  // While the second table that this driver installed is there.
};

constinit AcpiState acpi;

void SetChecksum(MutableBytes table) {
  table[kChecksumOffset] = 0;
  table[kChecksumOffset] = static_cast<uint8_t>(-ByteSum(table));
}

Nfit NewNfitHeader() {
  Nfit header{.Header = {.Signature = Nfit::kSignature,
                         .Length = sizeof(Nfit),
                         .Revision = 1,
                         .OemId = {'K', 'E', 'S', 'T', 'O', ' '},
                         .OemTableId = "ZENTRIK "_signature,
                         .OemRevision = 2,
                         .CreatorId = 0x20202020,
                         .CreatorRevision = 0x01000013}};
  return header;
}

RangeStructure StructureOf(const NfitRange& range) {
  return {.Type = RangeStructure::kType,
          .Length = sizeof(RangeStructure),
          .AddressRangeTypeGUID = range.type,
          .SystemPhysicalAddressRangeBase = range.base,
          .SystemPhysicalAddressRangeLength = range.length};
}

// The table's header, if its length is what the bytes are.
Result<Nfit> HeaderOf(Bytes table) {
  ByteReader reader(table);
  const Nfit header = TRY(reader.Read<Nfit>());
  if (header.Header.Signature != Nfit::kSignature || header.Header.Length != table.size()) return EFI_NOT_FOUND;
  return header;
}

Result<Buffer> WithLength(BufferBuilder& builder) {
  Buffer table = TRY(builder.Finish());
  if (table.size() > UINT32_MAX) return EFI_OUT_OF_RESOURCES;
  Store(table, offsetof(EFI_ACPI_DESCRIPTION_HEADER, Length), static_cast<uint32_t>(table.size()));
  SetChecksum(table);
  return table;
}

struct InstalledNfit {
  Bytes bytes;
  size_t key;
};

// The tables are asked by index until one is the NFIT; the key that the installation gave is not kept.
std::optional<InstalledNfit> FindInstalledNfit() {
  EFI_ACPI_DESCRIPTION_HEADER* header = nullptr;
  EFI_ACPI_TABLE_VERSION version = 0;
  size_t key = 0;
  for (size_t index = 0; !EFI_ERROR(acpi.sdt->GetAcpiTable(index, &header, &version, &key)); ++index) {
    if (header->Signature == Nfit::kSignature) return InstalledNfit{BytesAt(header, header->Length), key};
  }
  return std::nullopt;
}

Result<size_t> InstallTable(Bytes table) {
  size_t key = 0;
  TRY(acpi.tables->InstallAcpiTable(acpi.tables, table.data(), table.size(), &key));
  return key;
}

Result<void> UninstallTable(size_t key) { return acpi.tables->UninstallAcpiTable(acpi.tables, key); }

// Only reserved memory is handed to the operating system as a disk.
Result<bool> IsInReservedMemory(uint64_t start, uint64_t size) {
  size_t descriptor_size = 0;
  size_t map_key = 0;
  uint32_t version = 0;
  Buffer map;
  for (size_t size_needed = 0;;) {
    const EFI_STATUS status = BootServices().GetMemoryMap(
        &size_needed, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &map_key, &descriptor_size, &version);
    if (status != EFI_BUFFER_TOO_SMALL) {
      TRY(status);
      map.Truncate(size_needed);
      break;
    }
    map = TRY(Buffer::OfSize(size_needed));
  }
  if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR)) return EFI_DEVICE_ERROR;
  for (size_t offset = 0; offset + descriptor_size <= map.size(); offset += descriptor_size) {
    const auto descriptor = Load<EFI_MEMORY_DESCRIPTOR>(map, offset);
    const uint64_t end = descriptor.PhysicalStart + descriptor.NumberOfPages * EFI_PAGE_SIZE;
    if (descriptor.Type == EfiReservedMemoryType && descriptor.PhysicalStart <= start && start + size <= end) {
      return true;
    }
  }
  return false;
}

// The raw section of the driver's own file that is the second table.
Result<Buffer> ReadSecondaryTable() {
  const auto* image = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()));
  if (image->DeviceHandle == nullptr) return EFI_NOT_FOUND;
  auto* volume = TRY(ProtocolOn<EFI_FIRMWARE_VOLUME2_PROTOCOL>(image->DeviceHandle));
  for (size_t instance = 0;; ++instance) {
    void* contents = nullptr;
    size_t size = 0;
    uint32_t authentication = 0;
    TRY(volume->ReadSection(volume, &RamDiskFileGuid, EFI_SECTION_RAW, instance, &contents, &size, &authentication));
    Buffer section = Buffer::Adopt(static_cast<uint8_t*>(contents), size);
    ByteReader reader(section.View());
    const auto header = reader.Read<EFI_ACPI_DESCRIPTION_HEADER>();
    if (header && header->OemTableId == kSecondaryTableId) return section;
  }
}

Result<void> InstallFirstNfit(const NfitRange& range) {
  const Buffer table = TRY(NfitWithRange({}, range));
  const bool secondary_is_new = !acpi.secondary_key;
  if (secondary_is_new) acpi.secondary_key = TRY(InstallTable(TRY(ReadSecondaryTable())));
  if (const auto installed = InstallTable(table); !installed) {
    if (secondary_is_new && UninstallTable(*acpi.secondary_key)) acpi.secondary_key.reset();
    return installed.error();
  }
  return {};
}

// The old table goes back in if the larger one does not go in.
Result<void> ReplaceNfit(const InstalledNfit& installed, Bytes replacement) {
  const Buffer old = TRY(Buffer::CopyOf(installed.bytes));
  TRY(UninstallTable(installed.key));
  if (const auto key = InstallTable(replacement); !key) {
    Ignore(InstallTable(old));
    return key.error();
  }
  return {};
}

void RemoveSecondaryTable() {
  if (acpi.secondary_key && UninstallTable(*acpi.secondary_key)) acpi.secondary_key.reset();
}

}  // namespace

Result<Buffer> NfitWithRange(Bytes table, const NfitRange& range) {
  BufferBuilder builder;
  if (table.empty()) {
    builder.Write(NewNfitHeader());
  } else {
    TRY(HeaderOf(table));
    builder.WriteBytes(table);
  }
  builder.Write(StructureOf(range));
  return WithLength(builder);
}

Result<Buffer> NfitWithoutRange(Bytes table, const NfitRange& range) {
  TRY(HeaderOf(table));
  const RangeStructure wanted = StructureOf(range);
  BufferBuilder builder;
  builder.WriteBytes(table.first(sizeof(Nfit)));
  bool found = false;
  for (ByteReader reader(table.subspan(sizeof(Nfit))); !reader.AtEnd();) {
    const auto header = TRY(ByteReader(reader.Rest()).Read<StructureHeader>());
    if (header.length < sizeof(header)) return EFI_NOT_FOUND;
    const Bytes structure = TRY(reader.Take(header.length));
    if (!found && BytesEqual(structure, BytesOf(wanted))) {
      found = true;
    } else {
      builder.WriteBytes(structure);
    }
  }
  if (!found) return EFI_NOT_FOUND;
  return WithLength(builder);
}

bool LocateAcpiProtocols() {
  acpi.tables = FindProtocolInterface<EFI_ACPI_TABLE_PROTOCOL>();
  acpi.sdt = acpi.tables == nullptr ? nullptr : FindProtocolInterface<EFI_ACPI_SDT_PROTOCOL>();
  if (acpi.sdt == nullptr) acpi.tables = nullptr;
  return acpi.sdt != nullptr;
}

Result<void> AddRamDiskToNfit(RamDiskRecord& disk) {
  if (acpi.sdt == nullptr) return EFI_NOT_READY;
  if (!TRY(IsInReservedMemory(disk.start(), disk.size()))) return EFI_NOT_FOUND;
  const NfitRange range{disk.start(), disk.size(), disk.type()};
  if (const auto installed = FindInstalledNfit()) {
    TRY(ReplaceNfit(*installed, TRY(NfitWithRange(installed->bytes, range))));
  } else {
    TRY(InstallFirstNfit(range));
  }
  disk.in_nfit = true;
  return {};
}

void WithdrawFromNfit(RamDiskRecord& disk, std::span<const Box<RamDiskRecord>> disks) {
  disk.in_nfit = false;
  if (acpi.sdt == nullptr) return;
  const auto installed = FindInstalledNfit();
  if (!installed) return;
  const auto smaller = NfitWithoutRange(installed->bytes, {disk.start(), disk.size(), disk.type()});
  if (!smaller || !UninstallTable(installed->key)) return;
  // A table without ranges is no table; the second one went in with the first range and goes with the last.
  if (smaller->size() == sizeof(Nfit)) {
    RemoveSecondaryTable();
    return;
  }
  if (!InstallTable(*smaller)) {
    for (const Box<RamDiskRecord>& other : disks) other->in_nfit = false;
    RemoveSecondaryTable();
  }
}

}  // namespace lumvo::drivers::ram_disk
