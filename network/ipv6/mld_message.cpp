// Reads and writes multicast listener discovery messages.
#include "network/ipv6/mld_message.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "base/net/checksum.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint8_t kIcmp6Protocol = 58;
// The checksum follows the type and code bytes, so it starts at byte 2.
constexpr size_t kChecksumOffset = 2;
constexpr uint32_t kMillisecondsPerSecond = 1000;

}  // namespace

// The size check comes first, so the fixed fields read below, 1 + 1 + 2 + 2 + 2 + 16 = 24 bytes,
// are there; bytes past them are ignored.
Result<MldMessage> MldMessage::Parse(Bytes message) {
  if (message.size() < kSize) return EFI_INVALID_PARAMETER;
  ByteReader reader(message);
  MldMessage parsed;
  parsed.type = TRY(reader.Read<uint8_t>());
  if (parsed.type != kMldQueryType && parsed.type != kMldReportType && parsed.type != kMldDoneType &&
      parsed.type != kMldVersion2ReportType) {
    return EFI_INVALID_PARAMETER;
  }
  TRY(reader.Skip(sizeof(uint8_t) + sizeof(uint16_t)));
  parsed.maximum_response_delay = TRY(reader.ReadBigEndian<uint16_t>());
  TRY(reader.Skip(sizeof(uint16_t)));
  const Bytes group = TRY(reader.Take(sizeof(parsed.group)));
  std::copy(group.begin(), group.end(), parsed.group.Addr);
  return parsed;
}

Result<void> MldMessage::Write(ByteWriter& writer, const EFI_IPv6_ADDRESS& source,
                               const EFI_IPv6_ADDRESS& destination) const {
  // The checksum covers the whole message and is summed with its own field still zero, so the
  // message is built here, patched, and only then passed to the writer.
  uint8_t message[kSize] = {};
  ByteWriter body{MutableBytes(message)};
  body.Write(type).Write(uint8_t{0}).Write(uint16_t{0}).WriteBigEndian(maximum_response_delay).Write(uint16_t{0});
  body.WriteBytes(Bytes(group.Addr));
  const uint16_t sum =
      CombineChecksums(SumIpv6PseudoHeader(source, destination, kIcmp6Protocol, kSize), ChecksumBlock(message));
  const uint16_t field = ChecksumField(sum);
  std::copy_n(reinterpret_cast<const uint8_t*>(&field), sizeof(field), message + kChecksumOffset);
  writer.WriteBytes(Bytes(message));
  return writer.Finish().Status();
}

MldTimerChange ReviseMldTimer(uint32_t timer, uint16_t maximum_response_delay, uint32_t random) {
  if (maximum_response_delay == 0) return {.changed = true, .report_now = true, .timer = 0};
  const uint32_t limit = maximum_response_delay / kMillisecondsPerSecond;
  // A delay of 10000 ms gives a limit of 10: a timer of 4 is kept, while 0 (idle) or 25 is drawn
  // anew.
  if (timer != 0 && timer <= limit) return {.changed = false, .report_now = false, .timer = timer};
  // The + 1 lets the limit itself be drawn: with a limit of 10, a random of 25 gives 25 % 11 = 3.
  // A delay under a second has limit 0, so the report is due at once.
  const uint32_t drawn = random % (limit + 1);
  return {.changed = true, .report_now = drawn == 0, .timer = drawn};
}

}  // namespace lumvo::network::ipv6
