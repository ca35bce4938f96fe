// The boot firmware table over any attempts: it sums to 0, says its own size, and every string that it names ends
// inside it, above the structures, apart from every other string.
#include "network/iscsi/boot_table.h"

#include <algorithm>
#include <vector>

#include "base/formats/firmware_volume.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;

FUZZ(input) {
  using namespace network::iscsi;
  static const auto& machine = *new tests::Machine({.memory = 16 * kMiB, .console = false});
  if (input.empty()) return;
  // Taken before the inner block, whose end releases the table, so the last check finds any pool
  // memory that building it left behind.
  const size_t in_use = machine.PoolInUse();
  // The first byte names the initiator's length; each following piece is an attempt as far as it goes.
  const std::string initiator(input[0] % kInitiatorNameSize, 'i');
  std::vector<IscsiAttemptRecord> attempts;
  for (Bytes rest = input.subspan(1); !rest.empty() && attempts.size() < kMaxAttempts;) {
    // Zeroed first, because the last piece may be shorter than a record and then fills only its
    // front.
    IscsiAttemptRecord attempt{};
    const size_t size = std::min(rest.size(), sizeof(attempt));
    MemoryMove(MutableBytesOf(attempt).first(size), rest.first(size));
    attempts.push_back(attempt);
    rest = rest.subspan(size);
  }
  IscsiNicRecord nic{};
  nic.mac.size = 6;
  std::vector<BootTablePath> paths;
  // The paths point into the vector, so it must have its final size by now: a later push_back
  // could move the records. All paths share one NIC record.
  for (const IscsiAttemptRecord& attempt : attempts) paths.push_back({&attempt, &nic});
  {
    const Result<Buffer> built = BuildIscsiBootTable(initiator, paths, {});
    tests::Require(built.has_value());
    const Buffer& table = *built;
    tests::Require(table.size() >= kBootTableSize && Load<uint32_t>(table.View(), 4) == table.size());
    tests::Require(ByteSum(table.View()) == 0);
    const size_t initiator_at = Load<uint16_t>(table.View(), 56);
    // The end of the last target structure. Without paths it is the initiator's end, which also
    // keeps size() - 1 from wrapping.
    const size_t end = paths.empty() ? initiator_at + kInitiatorLength
                                     : initiator_at + kInitiatorToNic + (paths.size() - 1) * kPairStride +
                                           kNicToTarget + kTargetLength;
    std::vector<size_t> fields = {initiator_at + 70};
    for (size_t k = 0; k < paths.size(); ++k) {
      // Target offsets are read at 60, 64 and so on. Each string field is a 16-bit length with its
      // 16-bit offset two bytes later.
      const size_t target = Load<uint16_t>(table.View(), 60 + 4 * k);
      for (const size_t field : {34, 38, 42, 46, 50}) fields.push_back(target + field);
    }
    std::vector<std::pair<size_t, size_t>> strings;
    for (const size_t field : fields) {
      const size_t length = Load<uint16_t>(table.View(), field);
      const size_t offset = Load<uint16_t>(table.View(), field + 2);
      // Offset 0 marks a string that is not there.
      if (offset == 0) continue;
      // The terminator must lie inside too: a string of length 5 at 600 needs a zero byte at 605
      // and takes the range 600 to 606.
      tests::Require(offset >= end && offset + length < table.size() && table[offset + length] == 0);
      strings.push_back({offset, offset + length + 1});
    }
    std::ranges::sort(strings);
    // Once sorted by start, comparing neighbours is enough. Ranges may touch, but two fields
    // naming the same string fail.
    for (size_t i = 1; i < strings.size(); ++i) tests::Require(strings[i - 1].second <= strings[i].first);
  }
  tests::Require(machine.PoolInUse() == in_use);
}
