// The arithmetic of autoconfiguration: refreshed lifetimes, addresses from prefixes, and times that advertisements
// may make as large as they like.
#include "network/ipv6/autoconfig_rules.h"
#include "tests/hosted/network/ipv6/nd_support.h"

namespace lumvo::tests {
namespace {

using namespace network::ipv6;

TEST(Autoconfiguration, RefreshedLifetimeKeepsTwoHoursAgainstShorterClaims) {
  struct Case {
    uint32_t received;
    uint32_t remaining;
    uint32_t kept;
  };
  const Case cases[] = {
      {600, 9000, 7200},  // Cut to two hours, no further.
      {600, 3000, 3000},  // Not below what remains when that is under two hours.
      {8000, 100, 8000},  // Longer than two hours: taken.
      {5000, 100, 5000},  // Longer than what remains: taken.
      {0, 9000, 7200},    // Even 0 cannot end it at once.
      {kInfiniteLifetime, 5, kInfiniteLifetime},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RefreshedValidLifetime(c.received, c.remaining), c.kept) << c.received << " " << c.remaining;
  }
}

TEST(Autoconfiguration, AddressNeedsPrefixAndIdentifierToMakeAllBits) {
  const uint8_t id[] = {0x50, 0x54, 0x00, 0xFF, 0xFE, 0x12, 0x34, 0x56};
  const auto address = MakeAutoconfiguredAddress(Ip6("fec0::ffff:1:2"), 64, id);
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(ToVector(Bytes(address->Addr)), ToVector(Bytes(Ip6("fec0::5054:ff:fe12:3456").Addr)));
  for (const uint32_t length : {48u, 80u, 63u, 129u, 255u}) {
    EXPECT_FALSE(MakeAutoconfiguredAddress(Ip6("2001:db8::"), length, id).has_value()) << length;
  }
}

TEST(Autoconfiguration, TimesBecomeTicksWithoutWrapping) {
  EXPECT_EQ(MillisecondsToTicks(1000), 10u);
  EXPECT_EQ(MillisecondsToTicks(1001), 11u);
  EXPECT_EQ(MillisecondsToTicks(0), 0u);
  // An advertised 0xFFFFFFFF ms would wrap in 32 bits, and must not read as "never".
  EXPECT_EQ(MillisecondsToTicks(0xFFFFFFFF), 42949673u);
  EXPECT_LT(MillisecondsToTicks(uint64_t{1} << 40), kNeverExpires);

  for (const uint32_t random : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    const uint32_t drawn = DrawReachableTime(30000, random);
    EXPECT_GE(drawn, 15000u);
    EXPECT_LT(drawn, 45000u);
    EXPECT_GE(DrawReachableTime(0xFFFFFFFF, random), 0x7FFFFFFFu);
    EXPECT_LE(DelayedJoinTicks(random), 9u);
    EXPECT_GE(FirstDadSolicitationTicks(random), 2u);
    EXPECT_LE(FirstDadSolicitationTicks(random), 10u);
  }
}

}  // namespace
}  // namespace lumvo::tests
