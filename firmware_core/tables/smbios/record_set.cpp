// Adds, changes and publishes SMBIOS records.
#include "firmware_core/tables/smbios/record_set.h"

#include <algorithm>

#include "base/containers/buffer.h"
#include "base/formats/firmware_volume.h"
#include "base/formats/smbios.h"
#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"

namespace lumvo::firmware_core::tables::smbios {
namespace {

constexpr EFI_SMBIOS_HANDLE kFirstReservedHandle = 0xFF00;
constexpr size_t kLargestVersion2Table = UINT16_MAX, kLargestVersion3Table = UINT32_MAX;

struct [[gnu::packed]] EndRecord {
  SMBIOS_STRUCTURE header;
  uint8_t no_strings[2];
};

// The table follows its entry point, of either kind.
constexpr size_t kEntryPointRoom =
    AlignUp(std::max(sizeof(SMBIOS_TABLE_ENTRY_POINT), sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT)), 16);

SMBIOS_TABLE_ENTRY_POINT MakeEntryPoint2(Version version, Bytes table, size_t count, size_t largest) {
  SMBIOS_TABLE_ENTRY_POINT entry{.EntryPointLength = sizeof(entry),
                                 .MajorVersion = version.major,
                                 .MinorVersion = version.minor,
                                 .MaxStructureSize = static_cast<uint16_t>(largest),
                                 .TableLength = static_cast<uint16_t>(table.size()),
                                 .TableAddress = static_cast<uint32_t>(AddressOf(table.data())),
                                 .NumberOfSmbiosStructures = static_cast<uint16_t>(count),
                                 .SmbiosBcdRevision = static_cast<uint8_t>(version.major << 4 | version.minor)};
  entry.IntermediateChecksum -= ByteSum(BytesOf(entry).subspan(offsetof(decltype(entry), IntermediateAnchorString)));
  entry.EntryPointStructureChecksum -= ByteSum(BytesOf(entry));
  return entry;
}

SMBIOS_TABLE_3_0_ENTRY_POINT MakeEntryPoint3(Version version, Bytes table) {
  SMBIOS_TABLE_3_0_ENTRY_POINT entry{.EntryPointLength = sizeof(entry),
                                     .MajorVersion = version.major,
                                     .MinorVersion = version.minor,
                                     .EntryPointRevision = 1,
                                     .TableMaximumSize = static_cast<uint32_t>(table.size()),
                                     .TableAddress = AddressOf(table.data())};
  entry.EntryPointStructureChecksum -= ByteSum(BytesOf(entry));
  return entry;
}

}  // namespace

Result<void> RecordSet::AddTable(Bytes table) {
  while (const Result<Bytes> record = FirstSmbiosRecord(table)) {
    const auto header = Load<SMBIOS_STRUCTURE>(*record);
    if (header.Type == SMBIOS_TYPE_END_OF_TABLE || !Fits(0, record->size())) break;
    // Records that the user gave QEMU as files may repeat a handle.
    TRY(Add(*record, Find(header.Handle) == nullptr ? header.Handle : SMBIOS_HANDLE_PI_RESERVED, nullptr));
    table = table.subspan(record->size());
  }
  return {};
}

Result<EFI_SMBIOS_HANDLE> RecordSet::Add(Bytes record, EFI_SMBIOS_HANDLE handle, EFI_HANDLE producer) {
  if (handle == SMBIOS_HANDLE_PI_RESERVED) handle = TRY(FreeHandle());
  if (Find(handle) != nullptr) return EFI_ALREADY_STARTED;
  if (!Fits(0, record.size())) return EFI_OUT_OF_RESOURCES;
  Buffer bytes = TRY(Buffer::CopyOf(record));
  Store(bytes, offsetof(SMBIOS_STRUCTURE, Handle), handle);
  TRY(records_.Append({std::move(bytes), producer}));
  return handle;
}

Result<void> RecordSet::UpdateString(EFI_SMBIOS_HANDLE handle, size_t number, AsciiText text) {
  Record* record = Find(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  if (text.empty()) return EFI_UNSUPPORTED;  // It would end the strings.
  ByteReader reader(record->bytes);
  TRY(reader.Skip(record->Header().Length));
  for (size_t present = 1;; ++present) {
    const Bytes before = record->bytes.View().first(reader.Position());
    if (TRY(reader.ReadTerminatedAscii()).empty()) return EFI_NOT_FOUND;
    if (present != number) continue;
    Buffer changed = TRY(BufferBuilder().Write(before).Write(text).WriteZeros(1).Write(reader.Rest()).Finish());
    if (!Fits(record->bytes.size(), changed.size())) return EFI_OUT_OF_RESOURCES;
    record->bytes = std::move(changed);
    return {};
  }
}

Result<void> RecordSet::Remove(EFI_SMBIOS_HANDLE handle) {
  const size_t removed = records_.EraseIf([&](const Record& record) { return record.Header().Handle == handle; });
  return removed != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

Record* RecordSet::Next(EFI_SMBIOS_HANDLE handle, const EFI_SMBIOS_TYPE* type) {
  bool passed = handle == SMBIOS_HANDLE_PI_RESERVED;
  for (Record& record : records_) {
    if (passed && (type == nullptr || record.Header().Type == *type)) return &record;
    if (record.Header().Handle == handle) passed = true;
  }
  return nullptr;
}

Result<void> RecordSet::Publish() {
  const EndRecord end{.header = {SMBIOS_TYPE_END_OF_TABLE, sizeof(SMBIOS_STRUCTURE), TRY(FreeHandle())}};
  size_t size = sizeof(end), largest = sizeof(end);
  for (const Record& record : records_) {
    size += record.bytes.size();
    largest = std::max(largest, record.bytes.size());
  }
  Pages pages = TRY(Pages::Allocate(kEntryPointRoom + size, EfiRuntimeServicesData, UINT32_MAX));
  const MutableBytes table = pages.View().last(size);
  ByteWriter writer(table);
  for (const Record& record : records_) writer.Write(record.bytes);
  writer.Write(end);
  void* entry = PointerAt(pages.Address());
  if (IsVersion3()) {
    *static_cast<SMBIOS_TABLE_3_0_ENTRY_POINT*>(entry) = MakeEntryPoint3(version_, table);
    TRY(BootServices().InstallConfigurationTable(&SMBIOS3_TABLE_GUID, entry));
  } else {
    *static_cast<SMBIOS_TABLE_ENTRY_POINT*>(entry) = MakeEntryPoint2(version_, table, records_.size() + 1, largest);
    TRY(BootServices().InstallConfigurationTable(&SMBIOS_TABLE_GUID, entry));
  }
  published_ = std::move(pages);
  return {};
}

bool RecordSet::Fits(size_t removed, size_t added) const {
  size_t size = sizeof(EndRecord);
  for (const Record& record : records_) size += record.bytes.size();
  return size - removed + added <= (IsVersion3() ? kLargestVersion3Table : kLargestVersion2Table);
}

Record* RecordSet::Find(EFI_SMBIOS_HANDLE handle) {
  return records_.FindIf([&](const Record& record) { return record.Header().Handle == handle; });
}

Result<EFI_SMBIOS_HANDLE> RecordSet::FreeHandle() {
  for (EFI_SMBIOS_HANDLE handle = 0; handle < kFirstReservedHandle; ++handle) {
    if (Find(handle) == nullptr) return handle;
  }
  return EFI_OUT_OF_RESOURCES;
}

}  // namespace lumvo::firmware_core::tables::smbios
