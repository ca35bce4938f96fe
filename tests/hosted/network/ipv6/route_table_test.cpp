// The route table: the longest prefix first and the newest of equals, duplicates refused where asked, the cache that
// remembers next hops and goes with its route, and its trim.
#include "network/ipv6/route_table.h"

#include <gtest/gtest.h>

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using network::ipv6::Ipv6RouteEntry;
using network::ipv6::Ipv6RouteTable;

EFI_IPv6_ADDRESS Address(uint8_t net, uint8_t host, uint8_t first = 0x20) {
  return {{first, 0x01, 0x0D, 0xB8, 0, net, 0, 0, 0, 0, 0, 0, 0, 0, 0, host}};
}

bool Same(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr), Bytes(second.Addr));
}

TEST(Ipv6RouteTable, FindsTheLongestPrefixAndTheNewestOfEquals) {
  Ipv6RouteTable table;
  const EFI_IPv6_ADDRESS router = Address(1, 1);
  const EFI_IPv6_ADDRESS other_router = Address(1, 2);
  ASSERT_TRUE(table.CreateIp6Route({}, 0, &router, 0, false));
  ASSERT_TRUE(table.CreateIp6Route(Address(1, 0), 64, nullptr, Ipv6RouteEntry::kDirect, false));
  const EFI_IPv6_ADDRESS source = Address(1, 5);
  // On the /64: the destination itself is the next hop.
  EXPECT_TRUE(Same(*table.LookUpNextHop(Address(1, 9), source), Address(1, 9)));
  EXPECT_TRUE(Same(*table.LookUpNextHop(Address(2, 9), source), router));
  ASSERT_TRUE(table.CreateIp6Route({}, 0, &other_router, 0, false));
  EXPECT_TRUE(Same(table.FindIp6Route(Address(3, 9))->next_hop, other_router));
  EXPECT_EQ(table.CreateIp6Route({}, 0, &router, 0, true).error(), EFI_ACCESS_DENIED);
  EXPECT_EQ(table.RouteCount(), 3U);
}

TEST(Ipv6RouteTable, CacheEntriesGoWithTheirRoute) {
  Ipv6RouteTable table;
  const EFI_IPv6_ADDRESS router = Address(1, 1);
  ASSERT_TRUE(table.CreateIp6Route({}, 0, &router, 0, false));
  const EFI_IPv6_ADDRESS source = Address(1, 5);
  ASSERT_TRUE(table.LookUpNextHop(Address(7, 7), source));
  EXPECT_NE(table.FindIp6RouteCache(Address(7, 7), source), nullptr);
  ASSERT_TRUE(table.DeleteIp6Routes(nullptr, 0, &router));
  EXPECT_EQ(table.FindIp6RouteCache(Address(7, 7), source), nullptr);
  EXPECT_FALSE(table.LookUpNextHop(Address(7, 7), source));
  EXPECT_EQ(table.DeleteIp6Routes(nullptr, 0, &router).error(), EFI_NOT_FOUND);
  for (uint32_t bucket = 0; bucket < Ipv6RouteTable::kCacheBuckets; ++bucket) EXPECT_EQ(table.CacheCount(bucket), 0U);
}

TEST(Ipv6RouteTable, ARedirectChangesOneDestinationOnly) {
  Ipv6RouteTable table;
  const EFI_IPv6_ADDRESS router = Address(1, 1);
  const EFI_IPv6_ADDRESS better = Address(1, 2);
  ASSERT_TRUE(table.CreateIp6Route({}, 0, &router, 0, false));
  const EFI_IPv6_ADDRESS source = Address(1, 5);
  ASSERT_TRUE(table.RedirectIp6Destination(Address(7, 7), source, better));
  EXPECT_TRUE(Same(*table.LookUpNextHop(Address(7, 7), source), better));
  EXPECT_TRUE(Same(*table.LookUpNextHop(Address(7, 8), source), router));
}

// Forty destinations of one cache bucket leave at most 32 after the trim, the most recently used.
TEST(Ipv6RouteTable, TheTrimKeepsTheMostRecentlyUsed) {
  Ipv6RouteTable table;
  const EFI_IPv6_ADDRESS router = Address(1, 1);
  ASSERT_TRUE(table.CreateIp6Route({}, 0, &router, 0, false));
  const EFI_IPv6_ADDRESS source = Address(1, 5);
  std::vector<EFI_IPv6_ADDRESS> destinations;
  for (uint32_t index = 0; destinations.size() < 40; ++index) {
    // The bucket comes from the first four bytes: these differ in the first byte only, by 31.
    EFI_IPv6_ADDRESS destination = Address(9, 9, static_cast<uint8_t>(0x20 + 31 * (index % 7)));
    destination.Addr[15] = static_cast<uint8_t>(index);
    if (Ipv6RouteTable::CacheBucketOf(destination, source) != Ipv6RouteTable::CacheBucketOf(Address(9, 9), source)) {
      continue;
    }
    destinations.push_back(destination);
    ASSERT_TRUE(table.LookUpNextHop(destination, source));
  }
  const uint32_t bucket = Ipv6RouteTable::CacheBucketOf(destinations[0], source);
  EXPECT_EQ(table.CacheCount(bucket), 40U);
  table.TrimIp6RouteCache();
  EXPECT_EQ(table.CacheCount(bucket), Ipv6RouteTable::kCacheBucketLimit);
  EXPECT_NE(table.FindIp6RouteCache(destinations.back(), source), nullptr);
  EXPECT_EQ(table.FindIp6RouteCache(destinations.front(), source), nullptr);
}

}  // namespace
}  // namespace lumvo::tests
