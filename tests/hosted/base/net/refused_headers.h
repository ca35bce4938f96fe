// The table that the tests of the wire headers check their refusals with: a good header with one byte changed and
// its bytes cut to a length, which the record's Parse must refuse with the status given, consuming nothing.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "base/memory/byte_reader.h"
#include "tests/support/check.h"

namespace lumvo::tests {

struct RefusedHeader {
  const char* name;
  size_t offset;
  uint8_t value;
  size_t keep;
  EFI_STATUS status;
};

template <class Record>
void ExpectRefused(std::span<const uint8_t> good, std::span<const RefusedHeader> cases) {
  for (const RefusedHeader& test : cases) {
    std::vector<uint8_t> bytes(good.begin(), good.end());
    bytes[test.offset] = test.value;
    bytes.resize(test.keep);
    ByteReader reader(bytes, EFI_END_OF_FILE);
    EXPECT_STATUS(Record::Parse(reader), test.status) << test.name;
    EXPECT_EQ(reader.Position(), 0U) << test.name;
  }
}

}  // namespace lumvo::tests
