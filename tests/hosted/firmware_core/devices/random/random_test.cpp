// The random number protocol over a fake RDRAND, and the seeds of generators with and without it.
#include "firmware_core/devices/random/random.h"

#include <gtest/gtest.h>

#include <set>

#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/rng.h"

namespace lumvo::tests {
namespace {

using Protocol = EFI_RNG_PROTOCOL;

// Tests the random number protocol against a processor whose draws are scripted, and the seeding
// of generators with and without that protocol. Tests queue numbers or failures in FakeHardware,
// call the protocol, and then compare the bytes, the status and the count of draws. The protocol
// is looked for when the machine starts, so tests of its absence set the fault first and restart.
class Rng : public testing::Test {
 protected:
  FakeHardware& processor() { return FakeHardware::Current(); }

  Machine machine_{{.random_numbers = true}};
  // Must stay below machine_: members are initialised in order, and the protocol exists only once
  // the machine has started.
  Protocol* rng_ = Must(LocateProtocol<Protocol>());
};

TEST_F(Rng, GetInfoNamesTheRawAlgorithmAloneOnceThereIsRoom) {
  EFI_RNG_ALGORITHM list[2]{};
  for (const size_t given : {size_t{0}, sizeof(EFI_RNG_ALGORITHM) - 1}) {
    size_t size = given;
    EXPECT_EQ(rng_->GetInfo(rng_, &size, list), EFI_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, sizeof(EFI_RNG_ALGORITHM));
  }
  // There is room for two algorithms, so the size must come back reduced to the one that was
  // written.
  size_t size = sizeof(list);
  EXPECT_EQ(rng_->GetInfo(rng_, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rng_->GetInfo(rng_, nullptr, list), EFI_INVALID_PARAMETER);
  EXPECT_OK(rng_->GetInfo(rng_, &size, list));
  EXPECT_EQ(size, sizeof(EFI_RNG_ALGORITHM));
  EXPECT_EQ(list[0], EFI_RNG_ALGORITHM_RAW);
}

TEST_F(Rng, GetRngTakesAsManyNumbersAsTheLengthNeeds) {
  constexpr uint64_t kNumbers[] = {0x0807060504030201, 0x100F0E0D0C0B0A09, 0x1817161514131211};
  for (const size_t length : {1, 7, 8, 9, 13, 24}) {
    SCOPED_TRACE(length);
    processor().random_numbers.assign(std::begin(kNumbers), std::end(kNumbers));
    const size_t draws = processor().random_draws;
    // One byte more than asked for, to show that nothing is written behind the end.
    std::vector<uint8_t> value(length + 1, 0xEE);
    // Odd lengths leave the algorithm to the protocol, even ones name the raw one; both must give
    // the same bytes.
    EXPECT_OK(rng_->GetRNG(rng_, length % 2 ? nullptr : &EFI_RNG_ALGORITHM_RAW, length, value.data()));
    std::vector<uint8_t> expected(length + 1, 0xEE);
    std::memcpy(expected.data(), kNumbers, length);
    EXPECT_EQ(value, expected);
    // Rounded up to whole numbers of eight bytes: 9 bytes take (9 + 7) / 8 = 2 draws.
    EXPECT_EQ(processor().random_draws - draws, (length + 7) / 8);
  }
}

TEST_F(Rng, GetRngRefusesOtherAlgorithmsAndEmptyBuffers) {
  uint8_t value[4];
  EXPECT_EQ(rng_->GetRNG(rng_, &EFI_RNG_ALGORITHM_SP800_90_CTR_256_GUID, sizeof(value), value), EFI_UNSUPPORTED);
  EXPECT_EQ(rng_->GetRNG(rng_, &Protocol::kGuid, sizeof(value), value), EFI_UNSUPPORTED);
  EXPECT_EQ(rng_->GetRNG(rng_, nullptr, 0, value), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rng_->GetRNG(rng_, nullptr, sizeof(value), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rng_->GetRNG(nullptr, nullptr, sizeof(value), value), EFI_INVALID_PARAMETER);
}

// RDRAND may come back empty while its generator reseeds; ten times in a row it is broken.
TEST_F(Rng, AFewFailedDrawsAreRetriedAndTenAreAnError) {
  // Nine failures still leave a tenth try, which succeeds; a tenth failure ends the call.
  const std::pair<size_t, EFI_STATUS> cases[] = {{1, EFI_SUCCESS}, {9, EFI_SUCCESS}, {10, EFI_DEVICE_ERROR}};
  for (const auto& [failures, status] : cases) {
    SCOPED_TRACE(failures);
    processor().random_failures = failures;
    processor().random_numbers = {0x1111111111111111, 0x2222222222222222};
    // Twelve bytes take two draws, so the last byte comes from the second number, 0x22.
    uint8_t value[12]{};
    EXPECT_EQ(rng_->GetRNG(rng_, nullptr, sizeof(value), value), status);
    // The numbers after a failure would make up a partial answer, which is wiped.
    EXPECT_EQ(value[11], EFI_ERROR(status) ? 0 : 0x22);
    EXPECT_EQ(processor().random_failures, 0);
  }
  // An error must not last: the next call draws afresh and succeeds.
  uint8_t value[8];
  EXPECT_OK(rng_->GetRNG(rng_, nullptr, sizeof(value), value));
}

TEST(RngAtStart, ThereIsNoProtocolWithoutAWorkingRdrand) {
  Machine machine;
  EXPECT_EQ(LocateProtocol<Protocol>().Status(), EFI_NOT_FOUND);
  FakeHardware::Current().SetRandomNumbers(true);
  const std::function<void(FakeHardware&)> faults[] = {
      [](FakeHardware& processor) { processor.random_failures = 10; },
      // Stuck, as some processors are after a resume.
      [](FakeHardware& processor) { processor.random_numbers = {UINT64_MAX, UINT64_MAX}; },
  };
  for (const auto& fault : faults) {
    // Set before the restart, because the working of RDRAND is judged while the machine starts.
    fault(FakeHardware::Current());
    machine.Restart();
    EXPECT_EQ(LocateProtocol<Protocol>().Status(), EFI_NOT_FOUND);
  }
  // The faults are used up by now, so this start finds a working generator.
  machine.Restart();
  EXPECT_OK(LocateProtocol<Protocol>());
}

TEST(RandomSeeds, AreDrawnFromTheProtocolWhereThereIsOne) {
  Machine machine({.random_numbers = true});
  FakeHardware& processor = FakeHardware::Current();
  const size_t draws = processor.random_draws;
  Ignore(GatherSeed());
  // One draw for every 64 bits of the seed.
  EXPECT_EQ(processor.random_draws - draws, sizeof(RandomSeed) / sizeof(uint64_t));
}

// Without RDRAND the time-stamp counter and the clock make the difference between boots.
TEST(RandomSeeds, DifferBetweenBootsWithoutRdrand) {
  Machine machine;
  std::set<uint64_t> first_numbers;
  std::set<uint64_t> clock_words;
  for (int boot = 0; boot < 3; ++boot) {
    first_numbers.insert(MakeRandomGenerator().Next());
    // Looked at apart from the generator's output, which could differ through the time-stamp
    // counter alone.
    clock_words.insert(SeedFromMachine()[1]);
    // Moves the clock on, so that the next boot sees another time.
    machine.RunFor(Seconds(2));
    machine.Restart();
  }
  EXPECT_EQ(first_numbers.size(), 3);
  EXPECT_EQ(clock_words.size(), 3);
  // Two generators of the same boot must not give the same numbers either.
  EXPECT_NE(firmware_core::devices::random::CoreGenerator().Next(), MakeRandomGenerator().Next());
}

}  // namespace
}  // namespace lumvo::tests
