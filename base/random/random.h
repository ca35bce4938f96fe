// Numbers that a peer cannot guess without watching: source ports, transaction ids, delays that spread retries. They
// are not for keys. An image seeds its generator from the random number protocol where there is one, and always mixes
// in what differs between boots anyway (the time-stamp counter, the clock and the monotonic count), so a machine
// without the protocol still gets other numbers at each boot.
#pragma once

#include <array>

#include "base/memory/bytes.h"

namespace lumvo::inline base {

using RandomSeed = std::array<uint64_t, 4>;

// Xoshiro256**: fast, and good enough in every bit for numbers that only have to be unpredictable and spread evenly.
class RandomGenerator {
 public:
  // Any seed, all zeros too, gives a working state; each of its bits changes all of the state's.
  explicit RandomGenerator(const RandomSeed& seed);

  uint64_t Next();
  // Evenly in [0, bound), for a bound above 0.
  uint64_t Below(uint64_t bound);
  // Evenly in [low, high].
  uint64_t Between(uint64_t low, uint64_t high);
  void Fill(MutableBytes bytes);

 private:
  RandomSeed state_;
};

// The time-stamp counter, the clock and the next monotonic count, as a seed.
RandomSeed SeedFromMachine();

// SeedFromMachine, mixed with the random number protocol's default algorithm where that answers.
RandomSeed GatherSeed();

inline RandomGenerator MakeRandomGenerator() { return RandomGenerator(GatherSeed()); }

}  // namespace lumvo::inline base
