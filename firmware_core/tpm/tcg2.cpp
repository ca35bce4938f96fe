// One service per machine. The log and the table of final events lie in ACPI NVS, so that they outlive the boot
// services; both are written here and nowhere else.
#include "firmware_core/tpm/tcg2.h"

#include <algorithm>
#include <bit>
#include <optional>

#include "base/containers/vector.h"
#include "base/crypto/service/crypto_service.h"
#include "base/formats/authenticode.h"
#include "base/formats/hob_list.h"
#include "base/memory/pages.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "base/tpm/commands.h"
#include "base/tpm/event_log.h"
#include "firmware_core/tpm/digests.h"
#include "firmware_core/tpm/measured_boot.h"
#include "firmware_core/tpm/presence.h"
#include "pcd/client.h"
#include "uefi/lumvo/tpm_state.h"
#include "uefi/protocol/tcg2.h"

namespace lumvo::firmware_core::tpm {
namespace {

using lumvo::tpm::DigestSet;
using lumvo::tpm::EventLog;
using lumvo::tpm::EventRecord;
using lumvo::tpm::FinalEvents;
using lumvo::tpm::TpmProperties;
using lumvo::tpm::Transport;
using pcd::ReadPcd;

constexpr size_t kLogSize = 64 * kKiB;
constexpr size_t kFinalEventsSize = 32 * kKiB;
constexpr uint32_t kLastPcr = 23;
constexpr EFI_TCG2_VERSION kVersion{.Major = 1, .Minor = 1};

// Filled in one go by InstallTcg2 and not taken down again. The protocol's methods and the hashing
// helpers dereference it unchecked, so they may run only once it is there. supported_banks bounds
// what SetActivePcrBanks may ask for; active_banks picks the digests that are made, extended and
// logged.
struct Service {
  crypto::CryptoService crypto;
  Transport transport;
  TpmProperties properties;
  uint32_t supported_banks;  // those that the TPM has, whether active or not
  uint32_t active_banks;     // those that the firmware extends
  EventLog log;
  FinalEvents final_events;
  // Once the operating system's loader has read the log, every later record goes into the final events too.
  bool log_read = false;
};

constinit std::optional<Service> service;

std::optional<RuntimeCryptoHash> CryptoHashOfBank(uint16_t algorithm) {
  switch (algorithm) {
    case TPM_ALG_SHA1: return RuntimeCryptoHash::kSha1;
    case TPM_ALG_SHA256: return RuntimeCryptoHash::kSha256;
    case TPM_ALG_SHA384: return RuntimeCryptoHash::kSha384;
    case TPM_ALG_SHA512: return RuntimeCryptoHash::kSha512;
    default: return std::nullopt;
  }
}

Result<void> HashInBank(uint16_t algorithm, Bytes data, MutableBytes digest) {
  const auto hash = CryptoHashOfBank(algorithm);
  if (!hash) return EFI_UNSUPPORTED;
  return service->crypto.Hash(*hash, data, digest);
}

Result<DigestSet> DigestInActiveBanks(Bytes data) { return DigestForBanks(service->active_banks, data, HashInBank); }

// Reads the image's layout once, then hashes it for each active bank. View() has the length of the
// bank's digest, so the hash gets 32 bytes to fill for SHA-256 and 48 for SHA-384. One failing
// bank gives up the whole set.
Result<DigestSet> AuthenticodeDigestInActiveBanks(Bytes file) {
  const AuthenticodeImage image = TRY(ReadAuthenticodeImage(file));
  DigestSet set = DigestSet::ForBanks(service->active_banks);
  for (auto& digest : std::span(set.digests).first(set.count)) {
    const auto hash = CryptoHashOfBank(digest.algorithm);
    if (!hash) return EFI_UNSUPPORTED;
    TRY(service->crypto.AuthenticodeDigest(*hash, image, std::span(digest.bytes).first(digest.View().size())));
  }
  return set;
}

// The banks that the TPM has and those that are active, as TCG2's bitmaps, of the algorithms the firmware knows.
Result<std::pair<uint32_t, uint32_t>> ReadBanks(const Transport& transport) {
  const TPML_PCR_SELECTION selection = TRY(lumvo::tpm::ReadActivePcrBanks(transport));
  uint32_t supported = 0, active = 0;
  for (const auto& bank : std::span(selection.pcrSelections, selection.count)) {
    const uint32_t bit = lumvo::tpm::BankBit(bank.hash);
    supported |= bit;
    // A bank is active if any PCR is selected in it. SHA-1 with a selection of 00 00 00 and
    // SHA-256 with FF FF FF give supported 0x3 and active 0x2.
    if (std::ranges::any_of(std::span(bank.pcrSelect).first(bank.sizeofSelect), std::identity{})) active |= bit;
  }
  return std::pair{supported, active};
}

// The bytes that the log hands back are what goes into the final events, so both hold the same
// record. Callers come here with the PCR already extended, so an error tells of the record alone.
Result<void> Log(const EventRecord& record) {
  const Result<Bytes> logged = service->log.Append(record);
  if (!logged) return EFI_VOLUME_FULL;
  if (service->log_read && !service->final_events.Append(*logged)) return EFI_VOLUME_FULL;
  return {};
}

// The PEI phase extended these already; a HOB that does not hold whole records of the active banks is refused
// whole, so that the log never claims what the PCRs do not hold.
Result<void> LogPeiEvents() {
  auto* hob = FindNamedHob(TRY(FindConfigurationTable(EFI_HOB_LIST_GUID)), TpmEventsHob::kGuid);
  if (hob == nullptr) return {};
  ByteReader whole(HobData(*hob), EFI_VOLUME_CORRUPTED);
  const auto header = TRY(whole.Read<TpmEventsHob>());
  // Confines the reader to the records_size bytes that the header names, so that padding behind
  // them is not read as a record; a size beyond the HOB fails.
  ByteReader reader(TRY(whole.Take(header.records_size)), EFI_VOLUME_CORRUPTED);
  Vector<EventRecord> records;
  while (!reader.AtEnd()) TRY(records.Append(TRY(EventRecord::Read(reader, service->active_banks))));
  for (const EventRecord& record : records) Ignore(Log(record));
  return {};
}

Result<void> GetCapability(EFI_TCG2_PROTOCOL&, EFI_TCG2_BOOT_SERVICE_CAPABILITY& capability) {
  // Too small a buffer gets the needed size back and is otherwise left alone, so the caller can
  // try again with enough room.
  if (capability.Size < sizeof(capability)) {
    capability.Size = sizeof(capability);
    return EFI_BUFFER_TOO_SMALL;
  }
  const TpmProperties& properties = service->properties;
  // The two size fields have 16 bits, hence the clamp: a limit of 70000 is reported as 65535 and
  // does not wrap to 4464. The number of banks counts the supported ones, so a bitmap of 0x7 gives
  // 3.
  capability = {
      .Size = sizeof(capability),
      .StructureVersion = kVersion,
      .ProtocolVersion = kVersion,
      .HashAlgorithmBitmap = service->supported_banks,
      .SupportedEventLogs = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2,
      .TPMPresentFlag = true,
      .MaxCommandSize = static_cast<uint16_t>(std::min<uint32_t>(properties.max_command_size, UINT16_MAX)),
      .MaxResponseSize = static_cast<uint16_t>(std::min<uint32_t>(properties.max_response_size, UINT16_MAX)),
      .ManufacturerID = properties.manufacturer,
      .NumberOfPCRBanks = static_cast<uint32_t>(std::popcount(service->supported_banks)),
      .ActivePcrBanks = service->active_banks,
  };
  return {};
}

Result<void> GetEventLog(EFI_TCG2_PROTOCOL&, uint32_t format, EFI_PHYSICAL_ADDRESS& location,
                         EFI_PHYSICAL_ADDRESS& last_entry, BOOLEAN& truncated) {
  if (format != EFI_TCG2_EVENT_LOG_FORMAT_TCG_2) return EFI_INVALID_PARAMETER;
  location = AddressOf(service->log.Start());
  last_entry = AddressOf(service->log.LastEntry());
  truncated = service->log.Truncated();
  // Set only by a call that succeeds and not taken back: a caller that has read the log finds what
  // is measured afterwards in the final events.
  service->log_read = true;
  return {};
}

Result<void> Extend(uint32_t pcr, const DigestSet& digests) {
  if (!lumvo::tpm::ExtendPcr(service->transport, pcr, digests)) return EFI_DEVICE_ERROR;
  return {};
}

Result<void> HashLogExtendEvent(EFI_TCG2_PROTOCOL&, uint64_t flags, EFI_PHYSICAL_ADDRESS data, uint64_t data_size,
                                const EFI_TCG2_EVENT& event) {
  constexpr size_t kFixed = offsetof(EFI_TCG2_EVENT, Event);
  // Null data is accepted with a size of 0 and hashed as empty input. The second test guards the
  // cast below where size_t has 32 bits: 4 GiB would become 0.
  if ((data == 0 && data_size != 0) || data_size > SIZE_MAX) return EFI_INVALID_PARAMETER;
  const EFI_TCG2_EVENT_HEADER& header = event.Header;
  // Size covers the header too and must be checked before kFixed is subtracted from it, which
  // would wrap for a smaller value. A Size of kFixed + 12 leaves 12 bytes of event data.
  if (event.Size < kFixed || header.HeaderSize != sizeof(header) ||
      header.HeaderVersion != EFI_TCG2_EVENT_HEADER_VERSION || header.PCRIndex > kLastPcr) {
    return EFI_INVALID_PARAMETER;
  }
  const Bytes hashed = BytesAt(PointerAt(data), static_cast<size_t>(data_size));
  const EventRecord record{.pcr = header.PCRIndex,
                           .type = header.EventType,
                           .digests = (flags & PE_COFF_IMAGE) != 0 ? TRY(AuthenticodeDigestInActiveBanks(hashed))
                                                                   : TRY(DigestInActiveBanks(hashed)),
                           .data = BytesAt(event.Event, event.Size - kFixed)};
  // Extending comes first, so a refusal by the TPM leaves no record of a value that the PCR does
  // not hold. With a full log the caller gets EFI_VOLUME_FULL although the PCR is extended;
  // repeating the event would extend it twice.
  TRY(Extend(record.pcr, record.digests));
  if ((flags & EFI_TCG2_EXTEND_ONLY) != 0) return {};
  return Log(record);
}

Result<void> SubmitCommand(EFI_TCG2_PROTOCOL&, uint32_t input_size, const uint8_t* input, uint32_t output_size,
                           uint8_t* output) {
  if (input == nullptr || output == nullptr || input_size < sizeof(TpmMessageHeader)) return EFI_INVALID_PARAMETER;
  if (input_size > service->properties.max_command_size) return EFI_INVALID_PARAMETER;
  // The smaller limit wins: a caller's buffer of 4096 bytes and a TPM maximum of 1024 leave room
  // for 1024.
  const size_t room = std::min(output_size, service->properties.max_response_size);
  TRY(service->transport.SendTpmCommand(BytesAt(input, input_size), MutableBytesAt(output, room)));
  return {};
}

Result<void> GetActivePcrBanks(EFI_TCG2_PROTOCOL&, uint32_t& banks) {
  banks = service->active_banks;
  return {};
}

// Takes effect at the next boot, once the console has confirmed it.
Result<void> SetActivePcrBanks(EFI_TCG2_PROTOCOL&, uint32_t banks) {
  if (banks == 0 || (banks & ~service->supported_banks) != 0) return EFI_INVALID_PARAMETER;
  // Asking for what is active already succeeds without storing a request, so this call leads to no
  // question at the console.
  if (banks == service->active_banks) return {};
  return RequestActivePcrBanks(banks);
}

Result<void> GetResultOfSetActivePcrBanks(EFI_TCG2_PROTOCOL&, uint32_t& operation_present, uint32_t& response) {
  const std::optional<uint32_t> answer = TRY(ReadResultOfPcrBanksRequest());
  operation_present = answer.has_value();
  response = answer.value_or(0);
  return {};
}

constexpr EFI_TCG2_PROTOCOL kTcg2{
    .GetCapability = Function<&GetCapability>,
    .GetEventLog = Function<&GetEventLog>,
    .HashLogExtendEvent = Function<&HashLogExtendEvent>,
    .SubmitCommand = Function<&SubmitCommand>,
    .GetActivePcrBanks = Function<&GetActivePcrBanks>,
    .SetActivePcrBanks = Function<&SetActivePcrBanks>,
    .GetResultOfSetActivePcrBanks = Function<&GetResultOfSetActivePcrBanks>,
};

}  // namespace

Result<void> InstallTcg2(EFI_HANDLE image) {
  if (ReadPcd(kPcdTpmInstance) != Tpm20InstanceGuid) return {};
  void* hobs = TRY(FindConfigurationTable(EFI_HOB_LIST_GUID));
  // Both early exits report success, as a machine without a started TPM 2.0 is no failure.
  // MeasuresBoot then stays false and MeasureEvent answers EFI_NOT_STARTED.
  if (FindNamedHob(hobs, TpmPresenceHob::kGuid) == nullptr) return {};
  Transport transport =
      TRY(Transport::Open(TpmInterface{ReadPcd(kPcdTpmInterface)}, ReadPcd(kPcdTpmCrbIdleBypass) != 0));
  TRY(transport.RequestLocality0());
  const auto [supported, active] = TRY(ReadBanks(transport));
  // May reset the machine and not come back, so it stands before anything is allocated or
  // published. If it returns, active may still hold an unhashable bank, which the mask for
  // extended takes out.
  GiveUpUnhashableBanks(transport, active);
  const TpmProperties properties = TRY(lumvo::tpm::ReadTpmProperties(transport));

  Pages log_area = TRY(Pages::Allocate(kLogSize, EfiACPIMemoryNVS));
  Pages final_area = TRY(Pages::Allocate(kFinalEventsSize, EfiACPIMemoryNVS));
  MemoryZero(log_area.View());
  MemoryZero(final_area.View());
  const uint32_t extended = active & lumvo::tpm::kHashableBanks;
  service.emplace(Service{
      .crypto = TRY(crypto::CryptoService::Locate()),
      .transport = transport,
      .properties = properties,
      .supported_banks = supported,
      .active_banks = extended,
      .log = TRY(EventLog::Open(log_area.View(), extended)),
      .final_events = TRY(FinalEvents::Open(final_area.View())),
  });
  TRY(BootServices().InstallConfigurationTable(&EFI_TCG2_PROTOCOL::kFinalEventsTableGuid, final_area.View().data()));
  // The service and the configuration table go on pointing at these pages; without the release,
  // both owners would free them on return.
  log_area.Release();
  final_area.Release();
  // Needs the filled service, and runs before the boot is watched, so that the PEI phase's records
  // precede the later ones as their extends did. Unusable records do not stop the installation.
  Ignore(LogPeiEvents());
  TRY(WatchBootForMeasurements());
  TRY(InstallForGood(image, {&kTcg2}));
  return {};
}

bool MeasuresBoot() { return service.has_value(); }

namespace {

// Unlike HashLogExtendEvent, this takes a full log for success, since the PCR holds the
// measurement all the same.
Result<void> ExtendAndLog(const EventRecord& record) {
  TRY(Extend(record.pcr, record.digests));
  const Result<void> logged = Log(record);
  if (!logged && logged.Status() != EFI_VOLUME_FULL) return logged;
  return {};
}

}  // namespace

Result<void> MeasureEvent(uint32_t pcr, uint32_t type, Bytes hashed, Bytes data) {
  if (!service) return EFI_NOT_STARTED;
  // The digests cover hashed while the log shows data, so the two may differ, as when a short
  // description stands for a large input.
  return ExtendAndLog({.pcr = pcr, .type = type, .digests = TRY(DigestInActiveBanks(hashed)), .data = data});
}

Result<void> MeasureImageEvent(uint32_t pcr, uint32_t type, Bytes file, Bytes data) {
  if (!service) return EFI_NOT_STARTED;
  return ExtendAndLog({.pcr = pcr, .type = type, .digests = TRY(AuthenticodeDigestInActiveBanks(file)), .data = data});
}

}  // namespace lumvo::firmware_core::tpm
