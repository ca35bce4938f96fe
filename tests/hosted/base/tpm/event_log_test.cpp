// The event log's records and areas: what Linux and the TCG's tools read, and what a damaged hand-over holds.
#include "base/tpm/event_log.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace lumvo::tpm;

// Each digest in use is filled with the same byte, so a digest read back can be checked against a
// plain run of that value. Slots past digests.count are left as ForBanks made them.
EventRecord Record(uint32_t banks, Bytes data, uint8_t fill = 0xAB) {
  EventRecord record{.pcr = 7, .type = EV_SEPARATOR, .digests = DigestSet::ForBanks(banks), .data = data};
  for (auto& digest : std::span(record.digests.digests).first(record.digests.count)) digest.bytes.fill(fill);
  return record;
}

TEST(EventLog, OpensWithTheSpecIdEventOfItsBanksAndMarksWhatDoesNotFit) {
  uint8_t area[200]{};
  EventLog log = Must(EventLog::Open(area, 0x2 | 0x4));
  // A TPM 1.2 header of EV_NO_ACTION, "Spec ID Event03", two banks of 32 and 48 bytes, no vendor data.
  EXPECT_EQ(ToVector(std::span(area).first(12)), BytesOfHex("000000000300000000000000"));
  // The size is that of the event data after the 32-byte header: 28 fixed bytes, 4 for each of two
  // banks and 1 for the vendor size, 37 in all.
  EXPECT_EQ(Load<uint32_t>(std::span(area).subspan(28)), 28U + 2 * 4 + 1);
  EXPECT_EQ(ToVector(std::span(area).subspan(32, 16)), ToVector(BytesOf(kSpecIdEventSignature)));
  EXPECT_EQ(ToVector(std::span(area).subspan(32 + 24, 13)), BytesOfHex("020000000b0020000c00300000"));
  EXPECT_EQ(log.LastEntry(), area);

  const uint8_t data[] = {0, 0, 0, 0};
  const EventRecord record = Record(0x2 | 0x4, data);
  // PCR, type and digest count take 12 bytes, each digest adds a 2-byte algorithm id, and a 4-byte
  // size precedes the data: 104. With the opening 32 + 37 = 69 bytes, 173 of the area's 200 are
  // used, and the 27 left cannot hold the record again.
  EXPECT_EQ(record.Size(), 12U + 2 + 32 + 2 + 48 + 4 + 4);
  const Bytes logged = Must(log.Append(record));
  EXPECT_EQ(log.LastEntry(), logged.data());
  EXPECT_EQ(ToVector(logged.first(14)), BytesOfHex("0700000004000000020000000b00"));
  ByteReader reader(logged);
  const EventRecord read = Must(EventRecord::Read(reader, 0x6));
  EXPECT_EQ(ToVector(read.digests.digests[1].View()), std::vector<uint8_t>(48, 0xAB));
  EXPECT_TRUE(reader.AtEnd());

  EXPECT_STATUS(log.Append(record), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(log.Truncated());
  EXPECT_STATUS(log.Append(Record(0x6, {})), EFI_OUT_OF_RESOURCES) << "nothing is logged after a gap";
  // A refused append must leave the last entry where it was, on a whole record.
  EXPECT_EQ(log.LastEntry(), logged.data());
}

TEST(EventRecord, RefusesRecordsThatAreNotWholeOrNotOfTheBanks) {
  uint8_t bytes[256];
  const uint8_t data[] = {1, 2, 3};
  const size_t size = Must(Record(0x1 | 0x2, data).WriteTo(bytes));
  const auto read = [&](Bytes input, uint32_t banks) {
    ByteReader reader(input);
    return EventRecord::Read(reader, banks).Status();
  };
  EXPECT_OK(read(std::span(bytes).first(size), 0x3));
  EXPECT_STATUS(read(std::span(bytes).first(size - 1), 0x3), EFI_INVALID_PARAMETER) << "data cut";
  // The first digest ends at 12 + 2 + 20 = 34, so 30 bytes stop inside it.
  EXPECT_STATUS(read(std::span(bytes).first(30), 0x3), EFI_INVALID_PARAMETER) << "digest cut";
  EXPECT_STATUS(read(std::span(bytes).first(size), 0x2), EFI_INVALID_PARAMETER) << "another count";
  // 0x5 also has two banks, so the count agrees and the algorithm id of the second digest has to
  // give the mismatch away.
  EXPECT_STATUS(read(std::span(bytes).first(size), 0x5), EFI_INVALID_PARAMETER) << "another bank";
  bytes[size - 4] = 0xFF;  // the data's size, past the end
  // The size field stands in the four bytes before the three data bytes, hence size - 7.
  Store(std::span(bytes), size - 7, uint32_t{0xFFFFFFFF});
  EXPECT_STATUS(read(std::span(bytes).first(size), 0x3), EFI_INVALID_PARAMETER);
}

TEST(FinalEvents, CountsWhatItHoldsUntilFull) {
  // After the 16-byte header there is room for two records of 10 bytes, with 4 bytes over.
  uint8_t area[40]{};
  FinalEvents table = Must(FinalEvents::Open(area));
  const uint8_t record[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_OK(table.Append(record));
  EXPECT_OK(table.Append(record));
  EXPECT_STATUS(table.Append(record), EFI_OUT_OF_RESOURCES);
  const auto header = Load<EFI_TCG2_FINAL_EVENTS_TABLE>(area);
  EXPECT_EQ(header.Version, 1U);
  EXPECT_EQ(header.NumberOfEvents, 2U);
  // Offset 35 is the last byte of the second record, which shows that the records follow each
  // other without padding.
  EXPECT_EQ(area[16 + 19], 9);
}

}  // namespace
}  // namespace lumvo::tests
