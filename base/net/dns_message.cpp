// Parsing and writing DNS headers, names, questions and resource records.
#include "base/net/dns_message.h"

#include <algorithm>
#include <optional>

namespace lumvo::inline base {
namespace {

struct [[gnu::packed]] DnsWireHeader {
  uint16_t id;
  uint16_t flags;
  uint16_t question_count;
  uint16_t answer_count;
  uint16_t authority_count;
  uint16_t additional_count;
};
static_assert(sizeof(DnsWireHeader) == DnsHeader::kSize);

struct [[gnu::packed]] DnsWireRecordFields {
  uint16_t type;
  uint16_t dns_class;
  uint32_t time_to_live;
  uint16_t data_length;
};
static_assert(sizeof(DnsWireRecordFields) == DnsResourceRecord::kFixedSize);

constexpr uint8_t kLabelKindMask = 0xC0;
constexpr uint8_t kPointerKind = 0xC0;
constexpr size_t kPointerSize = 2;

// A name's pointers count from the start of the message, which the reader views whole.
Bytes WholeMessage(const ByteReader& reader) {
  const Bytes rest = reader.Rest();
  return Bytes(rest.data() - reader.Position(), reader.Position() + rest.size());
}

constexpr uint8_t LowerCase(uint8_t byte) { return byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte; }

}  // namespace

Result<DnsHeader> DnsHeader::Parse(ByteReader& reader) {
  const auto wire = TRY(reader.Read<DnsWireHeader>());
  return DnsHeader{
      .id = std::byteswap(wire.id),
      .flags = std::byteswap(wire.flags),
      .question_count = std::byteswap(wire.question_count),
      .answer_count = std::byteswap(wire.answer_count),
      .authority_count = std::byteswap(wire.authority_count),
      .additional_count = std::byteswap(wire.additional_count),
  };
}

void DnsHeader::Write(ByteWriter& writer) const {
  writer.Write(DnsWireHeader{std::byteswap(id), std::byteswap(flags), std::byteswap(question_count),
                             std::byteswap(answer_count), std::byteswap(authority_count),
                             std::byteswap(additional_count)});
}

Result<DnsName> DnsName::FromText(std::string_view text) {
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text.empty()) return EFI_INVALID_PARAMETER;
  DnsName name;
  ByteWriter writer(name.bytes_);
  while (true) {
    const size_t dot = text.find('.');
    const std::string_view label = text.substr(0, dot);
    if (label.empty() || label.size() > kMaximumLabel) return EFI_INVALID_PARAMETER;
    writer.Write(static_cast<uint8_t>(label.size())).WriteBytes(BytesAt(label.data(), label.size()));
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  writer.Write(uint8_t{0});
  const auto written = writer.Finish();
  if (!written) return EFI_INVALID_PARAMETER;
  name.size_ = written->size();
  return name;
}

Result<DnsName> DnsName::Parse(ByteReader& reader) {
  const Bytes message = WholeMessage(reader);
  size_t position = reader.Position();
  size_t lowest = position;  // Every pointer leads below every place read so far, so the places shrink to the start.
  std::optional<size_t> end;
  size_t pointers = 0;
  DnsName name;
  while (true) {
    const uint8_t length = TRY(ReadAt<uint8_t>(message, position));
    if ((length & kLabelKindMask) == kPointerKind) {
      const auto pointer = TRY(ReadAt<uint16_t>(message, position));
      const size_t target = std::byteswap(pointer) & ~(uint16_t{kPointerKind} << 8);
      if (target >= lowest || ++pointers > kMaximumPointers) return EFI_INVALID_PARAMETER;
      if (!end) end = position + kPointerSize;
      lowest = position = target;
      continue;
    }
    if ((length & kLabelKindMask) != 0) return EFI_INVALID_PARAMETER;
    const Bytes label = TRY(Slice(message, position, size_t{1} + length));
    if (name.size_ + label.size() > kMaximumSize) return EFI_INVALID_PARAMETER;
    MemoryMove(MutableBytes(name.bytes_).subspan(name.size_), label);
    name.size_ += label.size();
    position += label.size();
    if (length == 0) break;
  }
  TRY(reader.Seek(end.value_or(position)));
  return name;
}

bool DnsName::operator==(const DnsName& other) const {
  // Length bytes are at most 63, below every letter, so that folding the case of the whole wire form is safe.
  return std::ranges::equal(WireForm(), other.WireForm(),
                            [](uint8_t a, uint8_t b) { return LowerCase(a) == LowerCase(b); });
}

// The parts are read from a copy of the reader, so that a failure consumes nothing.
Result<DnsQuestion> DnsQuestion::Parse(ByteReader& reader) {
  ByteReader parts = reader;
  DnsName name = TRY(DnsName::Parse(parts));
  const auto type = TRY(parts.ReadBigEndian<uint16_t>());
  const auto dns_class = TRY(parts.ReadBigEndian<uint16_t>());
  reader = parts;
  return DnsQuestion{.name = name, .type = type, .dns_class = dns_class};
}

void DnsQuestion::Write(ByteWriter& writer) const {
  name.Write(writer);
  writer.WriteBigEndian(type).WriteBigEndian(dns_class);
}

Result<DnsResourceRecord> DnsResourceRecord::Parse(ByteReader& reader) {
  ByteReader parts = reader;
  DnsResourceRecord record{.name = TRY(DnsName::Parse(parts))};
  const auto fields = TRY(parts.Read<DnsWireRecordFields>());
  record.type = std::byteswap(fields.type);
  record.dns_class = std::byteswap(fields.dns_class);
  record.time_to_live = std::byteswap(fields.time_to_live);
  const size_t data_start = parts.Position();
  record.data = TRY(parts.Take(std::byteswap(fields.data_length)));
  if (record.type == kDnsTypeA && record.dns_class == kDnsClassInternet) {
    if (record.data.size() != kIpv4AddressSize) return EFI_INVALID_PARAMETER;
    record.address = std::byteswap(*ReadAt<uint32_t>(record.data, 0));
  } else if (record.type == kDnsTypeAaaa && record.dns_class == kDnsClassInternet) {
    if (record.data.size() != kIpv6AddressSize) return EFI_INVALID_PARAMETER;
  } else if (record.type == kDnsTypeCname) {
    // The canonical name may point into the message before it, so that it is read in place.
    ByteReader name_reader(WholeMessage(parts).first(data_start + record.data.size()));
    TRY(name_reader.Seek(data_start));
    record.canonical_name = TRY(DnsName::Parse(name_reader));
    if (!name_reader.AtEnd()) return EFI_INVALID_PARAMETER;
  }
  reader = parts;
  return record;
}

}  // namespace lumvo::inline base
