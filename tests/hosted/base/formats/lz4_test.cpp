// Our decoder against the library that packs the flash.
#include "base/formats/lz4.h"

#include <lz4hc.h>

#include <random>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using Blob = std::vector<uint8_t>;

// Literals, and matches of every short distance and of long ones.
Blob Repetitive(std::mt19937& random, size_t size) {
  Blob data;
  while (data.size() < size) {
    const size_t distance = 1 + random() % (random() % 2 == 0 ? 20 : 5000);
    const bool repeats = distance <= data.size() && random() % 3 != 0;
    for (size_t left = random() % (random() % 8 == 0 ? 700 : 20); left > 0; --left) {
      data.push_back(repeats ? data[data.size() - distance] : static_cast<uint8_t>(random()));
    }
  }
  return data;
}

TEST(Lz4, UnpacksWhatTheLibraryPacks) {
  std::mt19937 random(1);
  for (size_t size = 0; size < 40000; size += 1 + size / 4) {
    const Blob data = Repetitive(random, size);
    const int data_size = static_cast<int>(data.size());
    std::vector<char> block(LZ4_compressBound(data_size));
    block.resize(LZ4_compress_HC(reinterpret_cast<const char*>(data.data()), block.data(), data_size,
                                 static_cast<int>(block.size()), LZ4HC_CLEVEL_DEFAULT));
    Blob output(data.size());
    ASSERT_OK(Lz4Data{static_cast<uint32_t>(data_size), ToVector(BytesOf(block))}.UnpackTo(output));
    ASSERT_EQ(output, data) << size;
  }
}

TEST(Lz4, RefusesBlocksThatLeaveTheirBuffers) {
  const Blob kBlocks[] = {
      {0x80, 1, 2},                       // The literals are missing.
      {0x90, 1, 2, 3, 4, 5, 6, 7, 8, 9},  // More than was announced.
      {0x10, 1},                          // Less.
      {0x13, 1, 2, 0},                    // A match before the start.
      {0x13, 1, 0, 0},                    // A match of itself.
      {0x14, 1, 1, 0},                    // A match past the end.
      {0xF0, 255},                        // A length without an end.
  };
  Blob output(8);
  EXPECT_OK(Lz4Data{8, Blob{0x13, 1, 1, 0}}.UnpackTo(output));
  for (const Blob& block : kBlocks) EXPECT_STATUS((Lz4Data{8, block}.UnpackTo(output)), EFI_VOLUME_CORRUPTED);
}

}  // namespace
}  // namespace lumvo::tests
