// The ICMPv4 and IGMP parsers over the same input: what they accept is written back, with the checksum recomputed, to
// the bytes that they were given, and parses to the same record.
#include "base/net/control_messages.h"

#include "base/net/checksum.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {
namespace {

constexpr size_t kChecksumOffset = 2;
constexpr size_t kLargest = 0x10000;

// Apart from the checksum, the written bytes are the first of the input's.
bool SameApartFromTheChecksum(Bytes written, Bytes input) {
  return written.size() <= input.size() && BytesEqual(written.first(kChecksumOffset), input.first(kChecksumOffset)) &&
         BytesEqual(written.subspan(kChecksumOffset + 2), input.subspan(kChecksumOffset + 2, written.size() - 4));
}

void RoundTripIcmp(Bytes input, MutableBytes buffer) {
  ByteReader reader(input);
  const auto message = Icmp4Message::Parse(reader);
  if (!message) {
    Require(reader.Position() == 0);
    return;
  }
  Require(reader.AtEnd() && message->Size() == input.size());
  Require((message->Class() == Icmp4Class::kError) == message->quoted.has_value());
  if (message->quoted) {
    Require(message->quoted->HeaderLength() + message->quoted_payload.size() == message->body.size());
  }
  ByteWriter writer(buffer);
  message->Write(writer);
  const Bytes written = *writer.Finish();
  Require(ChecksumBlock(written) == 0xFFFF && SameApartFromTheChecksum(written, input));
  ByteReader again(written);
  const auto reparsed = Icmp4Message::Parse(again);
  Require(reparsed && reparsed->type == message->type && reparsed->code == message->code &&
          reparsed->rest_of_header == message->rest_of_header && BytesEqual(reparsed->body, written.subspan(8)));
}

void RoundTripIgmp(Bytes input, MutableBytes buffer) {
  ByteReader reader(input);
  const auto message = IgmpMessage::Parse(reader);
  if (!message) {
    Require(reader.Position() == 0);
    return;
  }
  Require(ChecksumBlock(input) == 0xFFFF);
  ByteWriter writer(buffer);
  Require(message->Write(writer).has_value());
  const Bytes written = *writer.Finish();
  Require(ChecksumBlock(written) == 0xFFFF && SameApartFromTheChecksum(written, input));
  // A query of version 3 is written whole; other messages lose what lay behind their eight bytes.
  Require(written.size() == (message->version3.empty() ? IgmpMessage::kSize : input.size()));
  ByteReader again(written);
  const auto reparsed = IgmpMessage::Parse(again);
  Require(reparsed && reparsed->type == message->type && reparsed->max_response_time == message->max_response_time &&
          reparsed->group == message->group && BytesEqual(reparsed->version3, message->version3));
}

}  // namespace

FUZZ(input) {
  if (input.size() > kLargest) return;
  static uint8_t buffer[kLargest];
  RoundTripIcmp(input, buffer);
  RoundTripIgmp(input, buffer);
}

}  // namespace lumvo::tests
