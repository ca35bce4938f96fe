// The crypto-agile log's records, and the two areas that hold them.
#include "base/tpm/event_log.h"

#include "base/memory/byte_writer.h"

namespace lumvo::inline base::tpm {
namespace {

struct Bank {
  uint32_t bit;
  uint16_t algorithm;
  size_t size;
};

constexpr Bank kBanks[] = {
    {0x1, TPM_ALG_SHA1, SHA1_DIGEST_SIZE},
    {0x2, TPM_ALG_SHA256, SHA256_DIGEST_SIZE},
    {0x4, TPM_ALG_SHA384, SHA384_DIGEST_SIZE},
    {0x8, TPM_ALG_SHA512, SHA512_DIGEST_SIZE},
};

const Bank* FindBank(uint16_t algorithm) {
  for (const Bank& bank : kBanks) {
    if (bank.algorithm == algorithm) return &bank;
  }
  return nullptr;
}

// The log follows version 2.0 of the platform profile, errata 0; its UINTN is 64 bits wide.
constexpr uint8_t kSpecVersionMajor = 2, kSpecVersionMinor = 0, kSpecErrata = 0, kUintn64 = 2;

ByteWriter& WriteSpecIdEvent(ByteWriter& writer, uint32_t banks) {
  const DigestSet set = DigestSet::ForBanks(banks);
  TCG_EfiSpecIDEventStruct spec{
      .platformClass = TCG_PLATFORM_TYPE_CLIENT,
      .specVersionMinor = kSpecVersionMinor,
      .specVersionMajor = kSpecVersionMajor,
      .specErrata = kSpecErrata,
      .uintnSize = kUintn64,
      .numberOfAlgorithms = static_cast<uint32_t>(set.count),
  };
  MemoryMove(spec.signature, BytesOf(kSpecIdEventSignature));
  const uint32_t size = static_cast<uint32_t>(sizeof(spec) + set.count * sizeof(TCG_EfiSpecIdEventAlgorithmSize) + 1);
  writer.Write(TCG_PCR_EVENT_HDR{.PCRIndex = 0, .EventType = EV_NO_ACTION, .Digest = {}, .EventSize = size});
  writer.Write(spec);
  for (const auto& digest : std::span(set.digests).first(set.count)) {
    writer.Write(TCG_EfiSpecIdEventAlgorithmSize{digest.algorithm, static_cast<uint16_t>(digest.View().size())});
  }
  return writer.Write(uint8_t{0});  // no vendor information
}

}  // namespace

size_t BankDigestSize(uint16_t algorithm) {
  const Bank* bank = FindBank(algorithm);
  return bank != nullptr ? bank->size : 0;
}

uint32_t BankBit(uint16_t algorithm) {
  const Bank* bank = FindBank(algorithm);
  return bank != nullptr ? bank->bit : 0;
}

uint16_t BankAlgorithm(uint32_t bit) {
  for (const Bank& bank : kBanks) {
    if (bank.bit == bit) return bank.algorithm;
  }
  return 0;
}

DigestSet DigestSet::ForBanks(uint32_t banks) {
  DigestSet set;
  for (const Bank& bank : kBanks) {
    if ((banks & bank.bit) != 0) set.digests[set.count++].algorithm = bank.algorithm;
  }
  return set;
}

uint32_t DigestSet::Banks() const {
  uint32_t banks = 0;
  for (const Digest& digest : std::span(digests).first(count)) banks |= BankBit(digest.algorithm);
  return banks;
}

size_t EventRecord::Size() const {
  size_t size = 3 * sizeof(uint32_t) + sizeof(uint32_t) + data.size();
  for (const auto& digest : std::span(digests.digests).first(digests.count)) {
    size += sizeof(uint16_t) + digest.View().size();
  }
  return size;
}

Result<size_t> EventRecord::WriteTo(MutableBytes buffer) const {
  ByteWriter writer(buffer);
  writer.Write(pcr).Write(type).Write(static_cast<uint32_t>(digests.count));
  for (const auto& digest : std::span(digests.digests).first(digests.count)) {
    writer.Write(digest.algorithm).WriteBytes(digest.View());
  }
  writer.Write(static_cast<uint32_t>(data.size())).WriteBytes(data);
  return TRY(writer.Finish()).size();
}

Result<EventRecord> EventRecord::Read(ByteReader& reader, uint32_t banks) {
  EventRecord record{.pcr = TRY(reader.Read<uint32_t>()), .type = TRY(reader.Read<uint32_t>())};
  const DigestSet wanted = DigestSet::ForBanks(banks);
  if (TRY(reader.Read<uint32_t>()) != wanted.count) return EFI_INVALID_PARAMETER;
  record.digests.count = wanted.count;
  for (size_t index = 0; index < wanted.count; ++index) {
    auto& digest = record.digests.digests[index];
    digest.algorithm = TRY(reader.Read<uint16_t>());
    if (digest.algorithm != wanted.digests[index].algorithm) return EFI_INVALID_PARAMETER;
    MemoryMove(digest.bytes, TRY(reader.Take(BankDigestSize(digest.algorithm))));
  }
  record.data = TRY(reader.Take(TRY(reader.Read<uint32_t>())));
  return record;
}

Result<EventLog> EventLog::Open(MutableBytes area, uint32_t banks) {
  EventLog log(area);
  ByteWriter writer(area);
  log.used_ = TRY(WriteSpecIdEvent(writer, banks).Finish()).size();
  return log;
}

Result<Bytes> EventLog::Append(const EventRecord& record) {
  const MutableBytes room = area_.subspan(used_);
  if (truncated_ || record.Size() > room.size()) {
    truncated_ = true;
    return EFI_OUT_OF_RESOURCES;
  }
  const size_t size = TRY(record.WriteTo(room));
  last_ = std::exchange(used_, used_ + size);
  return room.first(size);
}

Result<FinalEvents> FinalEvents::Open(MutableBytes area) {
  if (area.size() < sizeof(EFI_TCG2_FINAL_EVENTS_TABLE)) return EFI_BUFFER_TOO_SMALL;
  Store(area, 0, EFI_TCG2_FINAL_EVENTS_TABLE{.Version = EFI_TCG2_FINAL_EVENTS_TABLE_VERSION, .NumberOfEvents = 0});
  FinalEvents table(area);
  table.used_ = sizeof(EFI_TCG2_FINAL_EVENTS_TABLE);
  return table;
}

Result<void> FinalEvents::Append(Bytes record) {
  const MutableBytes room = area_.subspan(used_);
  if (record.size() > room.size()) return EFI_OUT_OF_RESOURCES;
  MemoryMove(room, record);
  used_ += record.size();
  auto header = Load<EFI_TCG2_FINAL_EVENTS_TABLE>(area_);
  ++header.NumberOfEvents;
  Store(area_, 0, header);
  return {};
}

}  // namespace lumvo::inline base::tpm
