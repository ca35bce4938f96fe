// The generator alone: its ranges and how a seed spreads.
#include "base/random/random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <set>

namespace lumvo::tests {
namespace {

TEST(RandomGenerator, StaysInItsRangeAndReachesAllOfIt) {
  RandomGenerator generator(RandomSeed{1, 2, 3, 4});
  std::set<uint64_t> below, between;
  for (int draw = 0; draw < 300; ++draw) {
    below.insert(generator.Below(3));
    between.insert(generator.Between(UINT64_MAX - 2, UINT64_MAX));
    EXPECT_EQ(generator.Below(1), 0);
  }
  EXPECT_EQ(below, (std::set<uint64_t>{0, 1, 2}));
  EXPECT_EQ(between, (std::set<uint64_t>{UINT64_MAX - 2, UINT64_MAX - 1, UINT64_MAX}));
  EXPECT_NE(generator.Between(0, UINT64_MAX), generator.Between(0, UINT64_MAX));
}

// A generator that took its state straight from the seed would give the same first number for seeds that differ only
// in their first word, and nothing but zeros for a seed of zeros.
TEST(RandomGenerator, EveryBitOfTheSeedChangesAboutHalfOfEachNumber) {
  const RandomSeed seeds[] = {{}, {1, 0, 0, 0}, {0, 0, 0, 1ull << 63}, {0, 1, 0, 0}};
  std::vector<RandomGenerator> generators(std::begin(seeds), std::end(seeds));
  for (int draw = 0; draw < 4; ++draw) {
    const uint64_t reference = generators[0].Next();
    EXPECT_NE(reference, 0);
    for (size_t other = 1; other < generators.size(); ++other) {
      const int changed = std::popcount(reference ^ generators[other].Next());
      EXPECT_GT(changed, 12) << other;
      EXPECT_LT(changed, 52) << other;
    }
  }
}

TEST(RandomGenerator, FillsOddLengthsWithItsNumbersInOrder) {
  RandomGenerator generator(RandomSeed{7}), copy(RandomSeed{7});
  uint8_t bytes[13];
  generator.Fill(bytes);
  const uint64_t numbers[] = {copy.Next(), copy.Next()};
  EXPECT_EQ(std::memcmp(bytes, numbers, sizeof(bytes)), 0);
  EXPECT_EQ(generator.Next(), copy.Next());
}

}  // namespace
}  // namespace lumvo::tests
