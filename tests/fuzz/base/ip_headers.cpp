// The IPv4 and IPv6 header parsers and the IPv4 options, reached through a packet that the first input byte splits in
// two: what they accept is written back to the same bytes (an IPv4 checksum recomputed) and parses to the same record.
#include "base/net/ip_headers.h"

#include "base/net/checksum.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

namespace {

bool SameIpv4(const Ipv4Header& a, const Ipv4Header& b) {
  return a.type_of_service == b.type_of_service && a.total_length == b.total_length &&
         a.identification == b.identification && a.flags == b.flags && a.fragment_offset == b.fragment_offset &&
         a.time_to_live == b.time_to_live && a.protocol == b.protocol && a.source == b.source &&
         a.destination == b.destination && BytesEqual(a.options, b.options);
}

void RoundTripIpv4(Bytes header_bytes) {
  ByteReader reader(header_bytes);
  const auto header = Ipv4Header::Parse(reader);
  if (!header) return;
  Require(header->HeaderLength() == reader.Position() && header->HeaderLength() <= Ipv4Header::kMaximumSize);
  uint8_t written[Ipv4Header::kMaximumSize];
  ByteWriter writer(written);
  Require(header->Write(writer).has_value());
  const Bytes bytes = *writer.Finish();
  Require(ChecksumBlock(bytes) == 0xFFFF);
  // Apart from the checksum, the bytes are the input's.
  Require(BytesEqual(bytes.first(10), header_bytes.first(10)) &&
          BytesEqual(bytes.subspan(12), header_bytes.subspan(12, bytes.size() - 12)));
  // Options that pass either check can be copied into pieces, which hold whole words and no more than the first.
  uint8_t copied[Ipv4Header::kMaximumSize];
  const auto first_piece = CopyIp4OptionsForPiece(header->options, true, copied);
  if (IsValidIp4Options(header->options, Ipv4OptionsUse::kReceived) ||
      IsValidIp4Options(header->options, Ipv4OptionsUse::kSent)) {
    Require(first_piece.has_value());
  }
  if (first_piece) {
    Require(first_piece->size() % 4 == 0 && first_piece->size() <= header->options.size());
    Require(CopyIp4OptionsForPiece(header->options, false, copied)->size() <= first_piece->size());
  }
  ByteReader again(bytes);
  const auto reparsed = Ipv4Header::Parse(again);
  Require(reparsed && SameIpv4(*reparsed, *header) && again.AtEnd());
}

void RoundTripIpv6(Bytes header_bytes) {
  ByteReader reader(header_bytes);
  const auto header = Ipv6Header::Parse(reader);
  if (!header) return;
  uint8_t written[Ipv6Header::kSize];
  ByteWriter writer(written);
  header->Write(writer);
  Require(BytesEqual(*writer.Finish(), header_bytes.first(Ipv6Header::kSize)));
}

}  // namespace

FUZZ(input) {
  if (input.empty()) return;
  Bytes rest = input.subspan(1);
  const uint32_t split = input[0] % (rest.size() + 1);
  const PacketFragment fragments[] = {
      {split, const_cast<uint8_t*>(rest.data())},
      {static_cast<uint32_t>(rest.size() - split), const_cast<uint8_t*>(rest.data() + split)},
  };
  const auto packet = WrapFragmentsWithHeader(fragments, 0, 0, SkipFragmentRelease, nullptr);
  Require(packet.has_value() && ChecksumPacketBuffer(**packet) == ChecksumBlock(rest));

  // As a layer reads a header: the most that it can be, in one piece.
  PacketReader reader(**packet);
  uint8_t scratch[Ipv4Header::kMaximumSize];
  const uint32_t size = std::min<uint32_t>(reader.Remaining(), sizeof(scratch));
  const Bytes header_bytes = *reader.Take(size, scratch);
  Require(BytesEqual(header_bytes, rest.first(size)));
  RoundTripIpv4(header_bytes);
  RoundTripIpv6(header_bytes);
}

}  // namespace lumvo::tests
