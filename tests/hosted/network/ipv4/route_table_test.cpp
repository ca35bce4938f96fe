// Route tables: longest prefix through a chain, duplicates, deletion and the caches that must forget it, and the
// bounded cache of flows.
#include "network/ipv4/route_table.h"

#include "tests/support/check.h"
#include "tests/support/platform/heap_pool.h"

namespace lumvo::tests {
namespace {

using network::ipv4::Ipv4RouteTable;

constexpr uint32_t Address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}
constexpr uint32_t kMask8 = 0xFF000000;
constexpr uint32_t kMask16 = 0xFFFF0000;
constexpr uint32_t kMask24 = 0xFFFFFF00;
constexpr uint32_t kSource = Address(192, 168, 1, 10);

// Holds one reference to a fresh table and gives it back at the end of the test, also when an
// ASSERT leaves early. The arrow reaches the table's methods; the bare pointer is for functions
// that take one.
struct Table {
  Table() : table(Must(Ipv4RouteTable::CreateIp4RouteTable())) {}
  ~Table() { Ipv4RouteTable::FreeIp4RouteTable(table); }
  Ipv4RouteTable* operator->() const { return table; }
  Ipv4RouteTable* table;
};

std::optional<uint32_t> Lookup(Ipv4RouteTable* table, uint32_t destination) {
  return table->LookupIp4Route(destination, kSource, kMask24, false);
}

TEST(RouteTable, LongestPrefixWinsThroughTheChain) {
  Table service;
  Table child;
  // Retain takes a second reference for the chain, which the test itself gives back at its end.
  child->ChainTo(service.table->Retain());
  ASSERT_OK(service->AddIp4Route(Address(10, 0, 0, 0), kMask8, Address(192, 168, 1, 1)));
  ASSERT_OK(service->AddIp4Route(0, 0, Address(192, 168, 1, 254)));
  ASSERT_OK(child->AddIp4Route(Address(10, 1, 0, 0), kMask16, Address(192, 168, 1, 2)));
  ASSERT_OK(child->AddIp4Route(Address(192, 168, 1, 0), kMask24, 0));

  EXPECT_EQ(Lookup(child.table, Address(10, 1, 2, 3)), Address(192, 168, 1, 2));
  EXPECT_EQ(Lookup(child.table, Address(10, 2, 2, 3)), Address(192, 168, 1, 1));
  EXPECT_EQ(Lookup(child.table, Address(8, 8, 8, 8)), Address(192, 168, 1, 254));
  // A direct route gives the destination itself.
  EXPECT_EQ(Lookup(child.table, Address(192, 168, 1, 77)), Address(192, 168, 1, 77));
  // The service's table does not see the child's routes.
  EXPECT_EQ(Lookup(service.table, Address(10, 1, 2, 3)), Address(192, 168, 1, 1));
  // Unchain first, so that the child no longer points at the service's table, then give back the
  // retained reference. The destructor of `service` gives back the one from its creation.
  child->ChainTo(nullptr);
  Ipv4RouteTable::FreeIp4RouteTable(service.table);
}

TEST(RouteTable, RefusesDuplicatesAndMissingRoutes) {
  Table table;
  ASSERT_OK(table->AddIp4Route(Address(10, 0, 0, 0), kMask8, Address(192, 168, 1, 1)));
  EXPECT_STATUS(table->AddIp4Route(Address(10, 0, 0, 0), kMask8, Address(192, 168, 1, 1)), EFI_ACCESS_DENIED);
  EXPECT_STATUS(table->AddIp4Route(Address(10, 5, 0, 0), kMask8, Address(192, 168, 1, 1)), EFI_ACCESS_DENIED);
  // Another next hop, or another prefix length, is another route.
  EXPECT_OK(table->AddIp4Route(Address(10, 0, 0, 0), kMask8, Address(192, 168, 1, 3)));
  EXPECT_OK(table->AddIp4Route(Address(10, 0, 0, 0), kMask16, Address(192, 168, 1, 1)));
  EXPECT_EQ(table->RouteCount(), 3u);
  // Deletion compares the next hop too: the network and mask exist here, but not with 192.168.1.9.
  EXPECT_STATUS(table->DeleteIp4Route(Address(10, 0, 0, 0), kMask8, Address(192, 168, 1, 9)), EFI_NOT_FOUND);
  // A mask with a hole is no prefix: deleting by it finds nothing, while adding it is an invalid
  // parameter.
  EXPECT_STATUS(table->DeleteIp4Route(Address(10, 0, 0, 0), 0xFF00FF00, 0), EFI_NOT_FOUND);
  EXPECT_STATUS(table->AddIp4Route(Address(10, 0, 0, 0), 0xFF00FF00, 0), EFI_INVALID_PARAMETER);
  EXPECT_OK(table->DeleteIp4Route(Address(10, 9, 9, 9), kMask8, Address(192, 168, 1, 1)));
  EXPECT_EQ(table->RouteCount(), 2u);
}

TEST(RouteTable, OneAddressInterfacesTryTheDestination) {
  Table table;
  // Under a mask of all ones the interface has no neighbours by subnet. With an empty table it
  // takes both that mask and the flag to get the destination back. Each call asks for another
  // destination, so that no cached answer of an earlier one can stand in for the lookup.
  EXPECT_EQ(table->LookupIp4Route(Address(10, 0, 0, 1), kSource, kIpv4Broadcast, true), Address(10, 0, 0, 1));
  EXPECT_EQ(table->LookupIp4Route(Address(10, 0, 0, 2), kSource, kIpv4Broadcast, false), std::nullopt);
  EXPECT_EQ(table->LookupIp4Route(Address(10, 0, 0, 3), kSource, kMask24, true), std::nullopt);
  // Through a gateway route the peer is still reached directly.
  ASSERT_OK(table->AddIp4Route(0, 0, Address(10, 0, 0, 254)));
  EXPECT_EQ(table->LookupIp4Route(Address(10, 0, 0, 4), kSource, kIpv4Broadcast, false), Address(10, 0, 0, 4));
}

// A deleted gateway must not stay cached in any table whose lookups went through it, the chained children's included.
TEST(RouteTable, DeletingARouteForgetsItsCachedNextHopsEverywhere) {
  // Each table caches what was looked up through it, so the route of the service ends up in two
  // caches.
  Table service;
  Table child;
  child->ChainTo(service.table->Retain());
  ASSERT_OK(service->AddIp4Route(0, 0, Address(192, 168, 1, 1)));
  EXPECT_EQ(Lookup(child.table, Address(8, 8, 8, 8)), Address(192, 168, 1, 1));
  EXPECT_EQ(Lookup(service.table, Address(8, 8, 8, 8)), Address(192, 168, 1, 1));
  // Without an entry here, its absence after the deletion would prove nothing.
  ASSERT_NE(child->FindIp4RouteCache(Address(8, 8, 8, 8), kSource), nullptr);

  // The deletion is called on the service's table alone; the child must lose its entry without a
  // call of its own.
  ASSERT_OK(service->DeleteIp4Route(0, 0, Address(192, 168, 1, 1)));
  EXPECT_EQ(child->FindIp4RouteCache(Address(8, 8, 8, 8), kSource), nullptr);
  EXPECT_EQ(service->FindIp4RouteCache(Address(8, 8, 8, 8), kSource), nullptr);
  ASSERT_OK(service->AddIp4Route(0, 0, Address(192, 168, 1, 2)));
  // A stale entry would still answer 192.168.1.1.
  EXPECT_EQ(Lookup(child.table, Address(8, 8, 8, 8)), Address(192, 168, 1, 2));
  child->ChainTo(nullptr);
  Ipv4RouteTable::FreeIp4RouteTable(service.table);
}

TEST(RouteTable, ARedirectedFlowKeepsItsNewNextHop) {
  Table table;
  ASSERT_OK(table->AddIp4Route(0, 0, Address(192, 168, 1, 1)));
  ASSERT_EQ(Lookup(table.table, Address(8, 8, 8, 8)), Address(192, 168, 1, 1));
  table->FindIp4RouteCache(Address(8, 8, 8, 8), kSource)->next_hop = Address(192, 168, 1, 5);
  EXPECT_EQ(Lookup(table.table, Address(8, 8, 8, 8)), Address(192, 168, 1, 5));
}

TEST(RouteTable, ABucketOfTheCacheKeepsItsNewestFlows) {
  Table table;
  ASSERT_OK(table->AddIp4Route(0, 0, Address(192, 168, 1, 1)));
  // From source 0, destinations 31 apart share a bucket.
  const auto flow = [](uint32_t index) { return Address(10, 0, 0, 0) + index * Ipv4RouteTable::kCacheBuckets; };
  // The bound is inclusive, which makes one flow more than a bucket holds: flow 0 has to go, while
  // flow 1 and the last one stay.
  for (uint32_t index = 0; index <= Ipv4RouteTable::kCacheEntriesPerBucket; ++index) {
    ASSERT_TRUE(table->LookupIp4Route(flow(index), 0, kMask24, false));
  }
  EXPECT_EQ(table->FindIp4RouteCache(flow(0), 0), nullptr);
  EXPECT_NE(table->FindIp4RouteCache(flow(1), 0), nullptr);
  EXPECT_NE(table->FindIp4RouteCache(flow(Ipv4RouteTable::kCacheEntriesPerBucket), 0), nullptr);
}

}  // namespace
}  // namespace lumvo::tests
