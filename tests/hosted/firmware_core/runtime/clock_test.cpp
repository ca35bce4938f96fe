// The clock, the monotonic count and reset.
#include <gtest/gtest.h>

#include "tests/support/hosted/machine.h"
#include "uefi/protocol/other_guids.h"

namespace lumvo::tests {
namespace {

TEST(Clock, RunsOnAndKeepsItsZoneAcrossARestart) {
  Machine machine;
  const EFI_TIME set{2099, 12, 31, 23, 59, 58, 0, 0, -120, EFI_TIME_IN_DAYLIGHT, 0};
  ASSERT_EQ(RuntimeServices().SetTime(&set), EFI_SUCCESS);
  // Stall takes microseconds. Three seconds after 23:59:58 on 31 December 2099 is 00:00:01 on 1
  // January 2100, so every field from second to year has to carry.
  ASSERT_EQ(BootServices().Stall(3'000'000), EFI_SUCCESS);
  machine.Restart();
  EFI_TIME now{};
  ASSERT_EQ(RuntimeServices().GetTime(&now, nullptr), EFI_SUCCESS);
  const EFI_TIME expected{2100, 1, 1, 0, 0, 1, 0, 0, -120, EFI_TIME_IN_DAYLIGHT, 0};
  // Comparing bytes also covers the zone, the daylight flags, the nanoseconds and the padding.
  EXPECT_TRUE(BytesEqual(BytesOf(now), BytesOf(expected)));
  // And says so to the drivers that wait for the clock.
  void* clock = nullptr;
  EXPECT_EQ(BootServices().LocateProtocol(&EFI_REAL_TIME_CLOCK_ARCH_PROTOCOL_GUID, nullptr, &clock), EFI_SUCCESS);
}

TEST(Clock, RefusesWhatIsNoTime) {
  const Machine machine;
  // Each entry breaks one limit. 2100 is divisible by 100 but not by 400, so it has no 29
  // February; the zone may be at most 1440 minutes from UTC; Daylight has only bits 0 and 1.
  const EFI_TIME wrong[] = {
      {.Year = 1899, .Month = 1, .Day = 1},
      {.Year = 2100, .Month = 2, .Day = 29},
      {.Year = 2024, .Month = 13, .Day = 1},
      {.Year = 2024, .Month = 1, .Day = 1, .Hour = 24},
      {.Year = 2024, .Month = 1, .Day = 1, .TimeZone = 1441},
      {.Year = 2024, .Month = 1, .Day = 1, .Daylight = 4},
  };
  for (const EFI_TIME& time : wrong)
    EXPECT_EQ(RuntimeServices().SetTime(&time), EFI_INVALID_PARAMETER) << &time - wrong;
}

TEST(MonotonicCount, GrowsAcrossRestarts) {
  Machine machine;
  std::vector<uint64_t> counts;
  const auto count = [&] { ASSERT_EQ(BootServices().GetNextMonotonicCount(&counts.emplace_back()), EFI_SUCCESS); };
  count();
  count();
  machine.Restart();
  count();
  // This call raises the upper 32 bits, so the next full count must carry the value returned here
  // in its upper half.
  uint32_t high = 0;
  ASSERT_EQ(RuntimeServices().GetNextHighMonotonicCount(&high), EFI_SUCCESS);
  count();
  EXPECT_EQ(counts.back() >> 32, high);
  // Looks for a neighbouring pair whose first count isn't smaller than its second. Finding none
  // proves strict growth, with no repeats.
  EXPECT_EQ(std::ranges::adjacent_find(counts, std::greater_equal()), counts.end());
}

TEST(Reset, ReachesTheChipset) {
  Machine machine;
  for (const EFI_RESET_TYPE type : {EfiResetCold, EfiResetWarm, EfiResetShutdown}) {
    machine.Launch([type] { RuntimeServices().ResetSystem(type, EFI_SUCCESS, 0, nullptr); });
    EXPECT_EQ(machine.ResetRequest(), type);
    machine.Restart();
  }
}

}  // namespace
}  // namespace lumvo::tests
