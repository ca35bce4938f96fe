// The records are built into one buffer on the stack and copied into the HOB once they are all extended.
#include "firmware_core/pei/tpm_startup/measure.h"

#include <algorithm>
#include <array>

#include "base/memory/byte_writer.h"
#include "base/tpm/commands.h"
#include "base/tpm/event_log.h"
#include "firmware_core/pei/tpm_startup/linked_digests.h"
#include "firmware_core/reset/flash_map.h"
#include "firmware_core/tpm/digests.h"
#include "pei/lib/hobs.h"
#include "uefi/lumvo/firmware_identity.h"
#include "uefi/lumvo/tpm_state.h"

namespace lumvo::firmware_core::pei::tpm_startup {
namespace {

using lumvo::tpm::EventRecord;
using lumvo::tpm::Transport;

// Extends PCR 0 with the firmware's version and its two flash volumes, and keeps an event record
// of each for later phases. ReadActiveBanks tells the caller which banks the TPM uses, and the
// caller passes a bitmap of banks to MeasureFirmware. Measure then hashes, extends and appends one
// record at a time to a shared writer, whose contents end up in a HOB behind a small header.
constexpr uint32_t kFirmwarePcr = 0;

// "major.minor", as UCS-2 with its terminator, like the version that SMBIOS gives.
constexpr std::array<char16_t, 4> kCrtmVersion = {u'0' + (kFirmwareRevision >> 16), u'.',
                                                  u'0' + (kFirmwareRevision & 0xFFFF), u'\0'};
// Each half of the revision becomes one character, so it must be a single digit: 0x00010002 gives
// "1.2", while a 10 would give a colon.
static_assert(kFirmwareRevision >> 16 < 10 && (kFirmwareRevision & 0xFFFF) < 10);

// Four records of at most a few hundred bytes each.
constexpr size_t kRecordsSize = 1024;

struct Blob {
  std::string_view description;
  Bytes bytes;
};

Result<void> Measure(const Transport& transport, uint32_t banks, ByteWriter& records, uint32_t type, Bytes hashed,
                     Bytes data) {
  const EventRecord record{.pcr = kFirmwarePcr,
                           .type = type,
                           .digests = TRY(tpm::DigestForBanks(banks, hashed, HashWithLinkedDigest)),
                           .data = data};
  // Extended before the record is appended, so that a failed extend leaves no record of something
  // the PCR does not hold.
  TRY(lumvo::tpm::ExtendPcr(transport, kFirmwarePcr, record.digests));
  std::array<uint8_t, kRecordsSize> buffer;
  const size_t size = TRY(record.WriteTo(buffer));
  records.WriteBytes(std::span(buffer).first(size));
  return {};
}

// The event's data names the blob by where it lies: a description, its address and its length.
Result<void> MeasureBlob(const Transport& transport, uint32_t banks, ByteWriter& records, const Blob& blob) {
  // Ample for both descriptions: "PEI volume" takes 1 byte for its length, 10 for its text and 16
  // for the address and length, 27 in all.
  std::array<uint8_t, 64> data;
  ByteWriter event(data);
  event.Write(static_cast<uint8_t>(blob.description.size()))
      .WriteBytes(BytesOf(blob.description))
      .Write(UEFI_PLATFORM_FIRMWARE_BLOB{.BlobBase = AddressOf(blob.bytes.data()), .BlobLength = blob.bytes.size()});
  return Measure(transport, banks, records, EV_EFI_PLATFORM_FIRMWARE_BLOB2, blob.bytes, TRY(event.Finish()));
}

}  // namespace

Result<uint32_t> ReadActiveBanks(const Transport& transport) {
  const TPML_PCR_SELECTION selection = TRY(lumvo::tpm::ReadActivePcrBanks(transport));
  uint32_t banks = 0;
  for (const auto& bank : std::span(selection.pcrSelections, selection.count)) {
    // The TPM may list a bank with no PCR selected. Select bytes 00 00 00 mean an inactive bank;
    // one set bit is enough to make it active.
    const bool active = std::ranges::any_of(std::span(bank.pcrSelect).first(bank.sizeofSelect), std::identity{});
    if (active) banks |= lumvo::tpm::BankBit(bank.hash);
  }
  return banks;
}

Result<void> MeasureFirmware(const Transport& transport, uint32_t banks) {
  const Bytes flash = BytesAt(PointerAt(reset::kCodeFlashArea.base), reset::kCodeFlashArea.size);
  const auto map = Load<reset::FlashMap>(flash);
  // Slice checks the sizes from the map against the flash area, and does so before anything is
  // extended. The map takes 24 bytes, so a PEI volume of 0x10000 bytes puts the DXE volume at
  // offset 0x10018.
  const Blob volumes[] = {
      {"PEI volume", TRY(Slice(flash, sizeof(map), map.pei_volume_size))},
      {"DXE volume", TRY(Slice(flash, sizeof(map) + map.pei_volume_size, map.packed_dxe_volume_size))},
  };
  std::array<uint8_t, sizeof(TpmEventsHob) + kRecordsSize> buffer;
  // The records start behind room for the header, whose size field is known only at the end;
  // header and records then form one contiguous HOB.
  ByteWriter records(std::span(buffer).subspan(sizeof(TpmEventsHob)));
  const Bytes version = BytesOf(kCrtmVersion);
  TRY(Measure(transport, banks, records, EV_S_CRTM_VERSION, version, version));
  // A PCR's value depends on the order of its extends, so the records must stay in that same order
  // for a replay to reach it.
  for (const Blob& blob : volumes) TRY(MeasureBlob(transport, banks, records, blob));
  const size_t size = TRY(records.Finish()).size();
  // Counts the records alone, without the header.
  Store(buffer, 0, TpmEventsHob{.records_size = static_cast<uint32_t>(size)});
  const Bytes hob = std::span(buffer).first(sizeof(TpmEventsHob) + size);
  if (lumvo::pei::AddGuidHobCopy(TpmEventsHob::kGuid, hob) == nullptr) return EFI_OUT_OF_RESOURCES;
  return {};
}

}  // namespace lumvo::firmware_core::pei::tpm_startup
