// The generator and its seeds.
#include "base/random/random.h"

#include <bit>
#include <cstring>

#include "base/machine/hardware.h"
#include "base/services/protocol.h"
#include "uefi/protocol/rng.h"

namespace lumvo::inline base {
namespace {

constexpr uint64_t kGoldenGamma = 0x9E3779B97F4A7C15;

// The finaliser of SplitMix64: every input bit reaches every output bit, and 0 is the only fixed point.
constexpr uint64_t Scramble(uint64_t value) {
  value = (value ^ value >> 30) * 0xBF58476D1CE4E5B9;
  value = (value ^ value >> 27) * 0x94D049BB133111EB;
  return value ^ value >> 31;
}

// Without a clock the counters alone must do.
uint64_t PackedTime() {
  EFI_TIME time{};
  if (EFI_ERROR(RuntimeServices().GetTime(&time, nullptr))) return 0;
  return (uint64_t{time.Year} << 40 | uint64_t{time.Month} << 32 | uint64_t{time.Day} << 24 |
          uint64_t{time.Hour} << 16 | uint64_t{time.Minute} << 8 | time.Second) ^
         uint64_t { time.Nanosecond } << 34;
}

}  // namespace

RandomGenerator::RandomGenerator(const RandomSeed& seed) : state_(seed) {
  uint64_t absorbed = 0;
  for (const uint64_t word : seed) absorbed = Scramble(absorbed ^ word) + kGoldenGamma;
  // The words keep all that the seed had; the mix spreads each of its bits over all of them.
  for (size_t index = 0; index < state_.size(); ++index) {
    state_[index] ^= Scramble(absorbed + (index + 1) * kGoldenGamma);
  }
  if (state_ == RandomSeed{}) state_[0] = kGoldenGamma;
}

uint64_t RandomGenerator::Next() {
  const uint64_t result = std::rotl(state_[1] * 5, 7) * 9;
  const uint64_t shifted = state_[1] << 17;
  state_[2] ^= state_[0];
  state_[3] ^= state_[1];
  state_[1] ^= state_[2];
  state_[0] ^= state_[3];
  state_[2] ^= shifted;
  state_[3] = std::rotl(state_[3], 45);
  return result;
}

// Numbers below the threshold would make the low remainders likelier than the others.
uint64_t RandomGenerator::Below(uint64_t bound) {
  const uint64_t threshold = (0 - bound) % bound;
  for (;;) {
    const uint64_t number = Next();
    if (number >= threshold) return number % bound;
  }
}

uint64_t RandomGenerator::Between(uint64_t low, uint64_t high) {
  const uint64_t span = high - low;
  return span == UINT64_MAX ? Next() : low + Below(span + 1);
}

void RandomGenerator::Fill(MutableBytes bytes) {
  while (!bytes.empty()) {
    const uint64_t number = Next();
    const size_t count = std::min(bytes.size(), sizeof(number));
    std::memcpy(bytes.data(), &number, count);
    bytes = bytes.subspan(count);
  }
}

RandomSeed SeedFromMachine() {
  uint64_t count = 0;
  Ignore(BootServices().GetNextMonotonicCount(&count));
  return {hardware::ReadTimeStampCounter(), PackedTime(), count, 0};
}

RandomSeed GatherSeed() {
  RandomSeed seed = SeedFromMachine();
  auto* protocol = FindProtocolInterface<EFI_RNG_PROTOCOL>();
  RandomSeed drawn{};
  if (protocol == nullptr ||
      EFI_ERROR(protocol->GetRNG(protocol, nullptr, sizeof(drawn), MutableBytesOf(drawn).data()))) {
    return seed;
  }
  for (size_t index = 0; index < seed.size(); ++index) seed[index] ^= drawn[index];
  return seed;
}

}  // namespace lumvo::inline base
