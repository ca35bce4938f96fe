// The input's first byte names the banks; the rest is what a hand-over of the PEI phase's records might hold.
#include "base/tpm/event_log.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;
using namespace lumvo::tpm;
using tests::Require;

FUZZ(input) {
  if (input.empty()) return;
  const uint32_t banks = input[0] & kHashableBanks;
  ByteReader reader(input.subspan(1));
  uint8_t rewritten[1 << 16];
  while (!reader.AtEnd()) {
    const size_t start = reader.Position();
    const auto record = EventRecord::Read(reader, banks);
    if (!record) break;
    // What was read is written back byte for byte: a record names nothing outside the bytes it came from.
    const size_t size = record->WriteTo(rewritten).value_or(0);
    Require(size == reader.Position() - start && size == record->Size());
    Require(MemoryCompare(std::span(rewritten).first(size), input.subspan(1 + start, size)) == 0);
  }
}
