// What other tests take on trust from the hosted machine.
#include "tests/support/hosted/machine.h"

#include <gtest/gtest.h>

#include "base/memory/pool.h"

namespace lumvo::tests {
namespace {

TEST(HostedMachine, EveryLoadHasGlobalsOfItsOwn) {
  Machine machine({.volume = {"Counter"}});
  for (int round = 0; round < 2; ++round) {
    machine.Launch("Counter");
    EXPECT_EQ(machine.Type("a" + keys::kEscape), "[1][2]");
    EXPECT_EQ(machine.Type("naqnq"), "[0][1][3][0][4]");
    EXPECT_EQ(machine.Display().Row(0), "[0][1][2][0][1][3][0][4]");
    EXPECT_EQ(machine.Finish(), std::nullopt);
    machine.Restart();
  }
  machine.Launch("Counter");
  machine.Send("aq");
  EXPECT_TRUE(machine.Expect("[1]"));
  EXPECT_FALSE(machine.Expect("[0]"));
  EXPECT_EQ(machine.Finish(), EFI_SUCCESS);
}

TEST(HostedMachine, TheSanitizerKnowsEachPoolBuffer) {
  const Machine machine;
  auto* buffer = static_cast<volatile char*>(PoolAlloc(5));
  EXPECT_DEATH(buffer[5] = 0, "heap-buffer-overflow");
}

}  // namespace
}  // namespace lumvo::tests
