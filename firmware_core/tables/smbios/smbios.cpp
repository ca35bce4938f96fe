// Publishes the host's SMBIOS records with one of our own about the firmware, and lets drivers change them.
#include "firmware_core/tables/smbios/smbios.h"

#include <algorithm>

#include "base/containers/buffer.h"
#include "base/formats/smbios.h"
#include "base/print/format.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "base/text/string.h"
#include "firmware_core/tables/smbios/record_set.h"
#include "pcd/platform_io.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::firmware_core::tables::smbios {
namespace {

constexpr AsciiText kAnchorFile = "etc/smbios/smbios-anchor", kTablesFile = "etc/smbios/smbios-tables";
constexpr Version kVersionWithoutHost = {3, 0};
constexpr TerminatedAscii kReleaseDate = "12/26/2026";

// A caller's record comes without a size.
constexpr size_t kLargestRecord = kMiB;

template <size_t size>
bool HasAnchor(const char (&anchor)[size], AsciiText wanted) {
  return AsAscii(BytesOf(anchor)) == wanted;
}

// The kind of the host's anchor says which entry point its records are written for; a version that the kind cannot
// have is taken as the nearest that it can.
Version ReadHostVersion(const FwCfg& host) {
  if (const auto entry = host.ReadFileAs<SMBIOS_TABLE_3_0_ENTRY_POINT>(kAnchorFile);
      entry && HasAnchor(entry->AnchorString, "_SM3_")) {
    return std::max(Version{entry->MajorVersion, entry->MinorVersion}, kFirstOfVersion3);
  }
  if (const auto entry = host.ReadFileAs<SMBIOS_TABLE_ENTRY_POINT>(kAnchorFile);
      entry && HasAnchor(entry->AnchorString, "_SM_")) {
    return std::min(Version{entry->MajorVersion, entry->MinorVersion}, kLastOfVersion2);
  }
  return kVersionWithoutHost;
}

Result<Buffer> ReadHostTable(const FwCfg& host) {
  Buffer table = TRY(Buffer::ForOverwrite(TRY(host.Open(kTablesFile))));
  TRY(host.Read(table));
  return table;
}

Result<Buffer> DescribeFirmware() {
  constexpr uint64_t kSizeUnit = 64 * kKiB;
  constexpr uint64_t kHasPci = Bit(7), kSelectableBoot = Bit(16);
  constexpr uint8_t kHasAcpi = Bit(0);
  constexpr uint8_t kIsUefi = Bit(3), kIsVirtual = Bit(4);
  constexpr uint8_t kNoController = 0xFF;
  const auto major = static_cast<uint8_t>(SystemTable().FirmwareRevision >> 16);
  const auto minor = static_cast<uint8_t>(SystemTable().FirmwareRevision);
  const SMBIOS_TABLE_TYPE0 record{
      .Hdr = {.Type = SMBIOS_TYPE_BIOS_INFORMATION, .Length = sizeof(SMBIOS_TABLE_TYPE0)},
      .Vendor = 1,
      .BiosVersion = 2,
      .BiosReleaseDate = 3,
      .BiosSize = kFlashArea.size / kSizeUnit - 1,
      .BiosCharacteristics = kHasPci | kSelectableBoot,
      .BiosCharacteristicsExtensionBytes = {kHasAcpi, kIsUefi | kIsVirtual},
      .SystemBiosMajorRelease = major,
      .SystemBiosMinorRelease = minor,
      .EmbeddedControllerFirmwareMajorRelease = kNoController,
      .EmbeddedControllerFirmwareMinorRelease = kNoController,
  };
  const AsciiString vendor = TRY(Narrow(SystemTable().FirmwareVendor));
  const AsciiString version = TRY(Narrow(FixedText<sizeof("255.255")>(u"%d.%d", major, minor).View()));
  BufferBuilder bytes;
  bytes.Write(record);
  for (const TerminatedAscii text : {vendor.View(), version.View(), kReleaseDate})
    bytes.Write(text.BytesWithTerminator());
  return bytes.WriteZeros(1).Finish();
}

class Smbios : public Implements<Smbios, EFI_SMBIOS_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "SMBS"_signature;

  explicit Smbios(Version version)
      : Implements({Method<&Smbios::Add>, Method<&Smbios::UpdateString>, Method<&Smbios::Remove>,
                    Method<&Smbios::GetNext>, version.major, version.minor}),
        records_(version) {}

  // The host has a record about the firmware only if its user gave it one, and then that stands.
  Result<void> Fill(Bytes host_table, EFI_HANDLE image) {
    TRY(records_.AddTable(host_table));
    if (records_.Next(SMBIOS_HANDLE_PI_RESERVED, &SMBIOS_TYPE_BIOS_INFORMATION) == nullptr) {
      const Buffer firmware = TRY(DescribeFirmware());
      TRY(records_.Add(firmware, SMBIOS_HANDLE_PI_RESERVED, image));
    }
    return records_.Publish();
  }

 private:
  Result<void> Add(EFI_HANDLE producer, EFI_SMBIOS_HANDLE& handle, const EFI_SMBIOS_TABLE_HEADER& record) {
    handle = TRY(records_.Add(TRY(FirstSmbiosRecord(BytesAt(&record, kLargestRecord))), handle, producer));
    return records_.Publish();
  }

  Result<void> UpdateString(const EFI_SMBIOS_HANDLE& handle, const size_t& number, AsciiText text) {
    TRY(records_.UpdateString(handle, number, text));
    return records_.Publish();
  }

  Result<void> Remove(EFI_SMBIOS_HANDLE handle) {
    TRY(records_.Remove(handle));
    return records_.Publish();
  }

  Result<void> GetNext(EFI_SMBIOS_HANDLE& handle, const EFI_SMBIOS_TYPE* type, EFI_SMBIOS_TABLE_HEADER*& header,
                       EFI_HANDLE* producer) {
    Record* record = records_.Next(std::exchange(handle, SMBIOS_HANDLE_PI_RESERVED), type);
    if (record == nullptr) return EFI_NOT_FOUND;
    header = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(record->bytes.data());
    handle = header->Handle;
    if (producer != nullptr) *producer = record->producer;
    return {};
  }

  RecordSet records_;
};

}  // namespace

Result<void> InstallSmbios(EFI_HANDLE image) {
  const FwCfg host = pcd::InitFwCfgAccess();
  const Buffer host_table = ReadHostTable(host).value_or(Buffer());
  Smbios& smbios = *TRY(MakeBox<Smbios>(ReadHostVersion(host))).Release();
  TRY(smbios.Fill(host_table, image));
  return InstallForGood(image, {smbios.Interface()}).Status();
}

}  // namespace lumvo::firmware_core::tables::smbios
