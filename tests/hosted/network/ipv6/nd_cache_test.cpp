// The neighbor cache: resolution that gives up after three solicitations, advertisements by their flags, the probe
// of a stale neighbor, and the limits that hold against a flood.
#include <map>

#include "network/ipv6/autoconfig_rules.h"
#include "network/ipv6/neighbor_cache.h"
#include "tests/hosted/network/ipv6/nd_support.h"
#include "tests/support/platform/heap_pool.h"

namespace lumvo::tests {
namespace {

using namespace network::ipv6;

constexpr LinkAddress kMac{0x52, 0x54, 0x00, 0xAA, 0xBB, 0xCC};
constexpr LinkAddress kOtherMac{0x52, 0x54, 0x00, 0xDD, 0xEE, 0xFF};
constexpr uint32_t kRetransmissionTicks = 10;
constexpr uint32_t kReachableTicks = 300;

// The id tells the frames apart in the host's records. Every frame these tests queue must be a
// Frame, because the host callbacks cast WaitingFrame back to it without a check.
struct Frame : WaitingFrame {
  int id = 0;
};

// Records what the cache asks of its host, so a test can check sends and failures without a
// network. Each test declares its Host before the cache, so the host is destroyed after the cache
// built on it.
struct Host final : NeighborCacheHost {
  // The count goes up before the hook runs and before a failure is returned, so a failed send
  // still counts as an attempt.
  Result<void> SolicitNeighbor(Ipv6NeighborEntry& entry, bool unicast) override {
    (unicast ? unicast_solicits : multicast_solicits)++;
    if (on_solicit) on_solicit(entry);
    return fail_sends ? Result<void>(EFI_DEVICE_ERROR) : Result<void>();
  }
  void TransmitWaitingFrame(WaitingFrame& frame, const LinkAddress& destination) override {
    sent.push_back({static_cast<Frame&>(frame).id, destination});
  }
  // Keyed by frame id: a second failure under the same id replaces the first, so the size of the
  // map counts distinct ids, not calls.
  void FailWaitingFrame(WaitingFrame& frame, EFI_STATUS status, bool unreachable) override {
    failed[static_cast<Frame&>(frame).id] = {status, unreachable};
  }
  void ForgetNeighbor(Ipv6NeighborEntry&) override { ++forgotten; }

  int multicast_solicits = 0;
  int unicast_solicits = 0;
  bool fail_sends = false;
  // Runs inside the cache's own call to SolicitNeighbor, which lets a test change the cache in the
  // middle of a timer walk. Empty means no hook.
  std::function<void(Ipv6NeighborEntry&)> on_solicit;
  std::vector<std::pair<int, LinkAddress>> sent;
  std::map<int, std::pair<EFI_STATUS, bool>> failed;
  int forgotten = 0;
};

// The option bytes sit in a static vector so that they outlive the call, and the next call
// overwrites them. Use each advertisement before building another. Without a mac the options are
// parsed from an empty vector.
NeighborAdvertisement Advertisement(bool solicited, bool override_flag, std::optional<LinkAddress> mac) {
  NeighborAdvertisement advertisement;
  advertisement.solicited = solicited;
  advertisement.override_flag = override_flag;
  static std::vector<uint8_t> option;
  option = mac ? LinkOption(kNdTargetLinkAddress, *mac) : std::vector<uint8_t>{};
  advertisement.options = Must(NdOptions::Parse(option));
  return advertisement;
}

// Writes n, high byte first, into the last four bytes, so different numbers give different
// addresses: 1000 is 0x3E8 and gives 2001:db8::3e8.
EFI_IPv6_ADDRESS Numbered(uint32_t n) {
  EFI_IPv6_ADDRESS address = Ip6("2001:db8::");
  address.Addr[12] = static_cast<uint8_t>(n >> 24);
  address.Addr[13] = static_cast<uint8_t>(n >> 16);
  address.Addr[14] = static_cast<uint8_t>(n >> 8);
  address.Addr[15] = static_cast<uint8_t>(n);
  return address;
}

// An incomplete entry as the output path leaves it: its first solicitation sent.
Ipv6NeighborEntry& Resolving(Ipv6NeighborCache& cache, const EFI_IPv6_ADDRESS& address) {
  Ipv6NeighborEntry& entry = *Must(cache.CreateIp6Neighbor(address, nullptr));
  --entry.transmissions_left;
  entry.ticks = kRetransmissionTicks + 1;
  return entry;
}

TEST(NeighborCache, UnansweredResolutionSendsThreeAndFailsItsFrames) {
  Host host;
  Ipv6NeighborCache cache(host);
  Ipv6NeighborEntry& entry = Resolving(cache, Ip6("2001:db8::1"));
  Frame frames[2];
  // frames[0] keeps id 0. With equal ids both failures would land on one map key and the size
  // check below would see 1.
  frames[1].id = 1;
  for (Frame& frame : frames) cache.QueueFrame(entry, frame);
  // 3 * (10 + 1) = 33 ticks, one wait of up to 11 ticks for each of the three solicitations.
  for (uint32_t tick = 0; tick < 3 * (kRetransmissionTicks + 1); ++tick)
    ASSERT_OK(cache.TickNeighbors(kRetransmissionTicks));
  // Two more than the output path's: three in all.
  EXPECT_EQ(host.multicast_solicits, 2);
  // The entry is gone by now, so the reference to it must not be used from here on.
  EXPECT_EQ(cache.Count(), 0u);
  ASSERT_EQ(host.failed.size(), 2u);
  EXPECT_EQ(host.failed[0], std::pair(EFI_ICMP_ERROR, true));
  // Once for the entry, though two frames failed with it.
  EXPECT_EQ(host.forgotten, 1);
}

TEST(NeighborCache, AdvertisementsMoveEntriesByTheirFlags) {
  Host host;
  Ipv6NeighborCache cache(host);

  // Incomplete: no address, nothing happens; a solicited answer makes it reachable and lets the frame go.
  Ipv6NeighborEntry& entry = Resolving(cache, Ip6("2001:db8::1"));
  Frame frame;
  cache.QueueFrame(entry, frame);
  EXPECT_TRUE(
      cache.TakeNeighborAdvertisement(entry, Advertisement(true, false, std::nullopt), kReachableTicks).dropped);
  EXPECT_EQ(entry.state, NeighborState::kIncomplete);
  cache.TakeNeighborAdvertisement(entry, Advertisement(true, false, kMac), kReachableTicks);
  EXPECT_EQ(entry.state, NeighborState::kReachable);
  EXPECT_EQ(entry.ticks, kReachableTicks);
  ASSERT_EQ(host.sent.size(), 1u);
  EXPECT_EQ(host.sent[0].second, kMac);

  // Another address without override: doubt, but keep what we hold.
  cache.TakeNeighborAdvertisement(entry, Advertisement(false, false, kOtherMac), kReachableTicks);
  EXPECT_EQ(entry.state, NeighborState::kStale);
  EXPECT_EQ(entry.link_address, kMac);
  // With override, unsolicited: the new address, stale.
  entry.state = NeighborState::kReachable;
  // The step before left the entry stale. It is set to reachable by hand first, or the check for
  // stale would pass even if this advertisement did nothing.
  cache.TakeNeighborAdvertisement(entry, Advertisement(false, true, kOtherMac), kReachableTicks);
  EXPECT_EQ(entry.state, NeighborState::kStale);
  EXPECT_EQ(entry.link_address, kOtherMac);
  // The same address, solicited: reachable again; unsolicited: nothing changes.
  cache.TakeNeighborAdvertisement(entry, Advertisement(true, false, std::nullopt), kReachableTicks);
  EXPECT_EQ(entry.state, NeighborState::kReachable);
  // A value unlike kReachableTicks, so that a timer wrongly restarted at 300 would show.
  entry.ticks = 5;
  cache.TakeNeighborAdvertisement(entry, Advertisement(false, false, kOtherMac), kReachableTicks);
  EXPECT_EQ(entry.state, NeighborState::kReachable);
  EXPECT_EQ(entry.ticks, 5u);
}

TEST(NeighborCache, StaleNeighborIsProbedAndForgottenWhenSilent) {
  Host host;
  Ipv6NeighborCache cache(host);
  Ipv6NeighborEntry& entry = *cache.LearnLinkAddress(Ip6("2001:db8::1"), kMac);
  EXPECT_EQ(entry.state, NeighborState::kStale);
  Ipv6NeighborCache::NoteFrameSent(entry);
  EXPECT_EQ(entry.state, NeighborState::kDelay);
  // The probe goes out within these ticks, not when the frame is sent: the entry waits in kDelay
  // first.
  for (uint32_t tick = 0; tick < Ipv6NeighborEntry::kDelayTicks; ++tick) ASSERT_OK(cache.TickNeighbors(10));
  EXPECT_EQ(entry.state, NeighborState::kProbe);
  EXPECT_EQ(host.unicast_solicits, 1);
  // Thirty ticks cover three waits of 10: two more probes bring the count to 3, and the last
  // silence removes the entry.
  for (int tick = 0; tick < 3 * 10; ++tick) ASSERT_OK(cache.TickNeighbors(10));
  EXPECT_EQ(host.unicast_solicits, 3);
  EXPECT_EQ(cache.Count(), 0u);
}

TEST(NeighborCache, ReachableEntriesAgeByKind) {
  Host host;
  Ipv6NeighborCache cache(host);
  // This reference is still used after the second neighbor is learned, so the cache must not move
  // its entries as it grows.
  Ipv6NeighborEntry& kept = *cache.LearnLinkAddress(Ip6("2001:db8::1"), kMac);
  Ipv6NeighborEntry& dynamic = *cache.LearnLinkAddress(Ip6("2001:db8::2"), kMac);
  for (Ipv6NeighborEntry* entry : {&kept, &dynamic}) {
    entry->state = NeighborState::kReachable;
    entry->ticks = 2;
  }
  dynamic.dynamic = true;
  ASSERT_OK(cache.TickNeighbors(10));
  ASSERT_OK(cache.TickNeighbors(10));
  // Both timers ran out on the second tick. Only the dynamic entry is removed; the other stays as
  // stale with no expiry.
  EXPECT_EQ(cache.Count(), 1u);
  EXPECT_EQ(kept.state, NeighborState::kStale);
  EXPECT_EQ(kept.ticks, kNeverExpires);
}

TEST(NeighborCache, HoldsItsLimitsAgainstAFlood) {
  Host host;
  Ipv6NeighborCache cache(host);
  // Learned neighbors past the limit push out the least recently used, which is not the one just looked up.
  for (uint32_t n = 0; n < 1000; ++n) {
    ASSERT_NE(cache.LearnLinkAddress(Numbered(n), kMac), nullptr);
    // This lookup is what keeps entry 0 in use. Without it, entry 0 would be the oldest and the
    // first to go once the limit is passed.
    ASSERT_NE(cache.FindIp6Neighbor(Numbered(0)), nullptr);
  }
  EXPECT_EQ(cache.Count(), Ipv6NeighborCache::kMaximumEntries);

  cache.FreeAll(EFI_ABORTED);
  for (uint32_t n = 0; n < Ipv6NeighborCache::kMaximumResolving; ++n) Resolving(cache, Numbered(n));
  // Entries still being resolved are not pushed out as learned ones are: the new address is
  // refused instead. The number must lie outside those just created.
  EXPECT_STATUS(cache.CreateIp6Neighbor(Numbered(99), nullptr), EFI_OUT_OF_RESOURCES);

  Ipv6NeighborEntry& entry = *cache.FindIp6Neighbor(Numbered(0));
  // Sized once and not resized afterwards, because the cache is handed references to its elements.
  std::vector<Frame> frames(Ipv6NeighborCache::kMaximumFramesPerEntry + 2);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i].id = static_cast<int>(i);
    cache.QueueFrame(entry, frames[i]);
  }
  EXPECT_EQ(entry.frame_count, Ipv6NeighborCache::kMaximumFramesPerEntry);
  // The oldest frames give way, not the newest: the two frames past the limit push out ids 0 and
  // 1. The learned neighbors freed earlier had no frames queued, so they add no failures here.
  ASSERT_EQ(host.failed.size(), 2u);
  EXPECT_EQ(host.failed[0].first, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(host.failed[1].first, EFI_OUT_OF_RESOURCES);
}

TEST(NeighborCache, TimerSurvivesSolicitationsThatReshapeTheCache) {
  Host host;
  Ipv6NeighborCache cache(host);
  // Fills the cache exactly to its limit with every entry due on the next tick, so each neighbor
  // learned during the walk forces an eviction.
  for (uint32_t n = 0; n < Ipv6NeighborCache::kMaximumEntries; ++n) {
    Ipv6NeighborEntry& entry = *cache.LearnLinkAddress(Numbered(n), kMac);
    entry.state = NeighborState::kDelay;
    entry.ticks = 1;
  }
  // Each probe teaches a new neighbor, which evicts the oldest: the walk must neither touch a freed entry nor loop.
  uint32_t next = 1000;
  // Numbers from 1000 up are not yet in the cache, so each call adds an entry. A failed ASSERT
  // here leaves only the lambda, not the test.
  host.on_solicit = [&](Ipv6NeighborEntry&) {
    ASSERT_NE(cache.LearnLinkAddress(Numbered(next++), kOtherMac), nullptr);
  };
  ASSERT_OK(cache.TickNeighbors(10));
  EXPECT_EQ(cache.Count(), Ipv6NeighborCache::kMaximumEntries);
  // An upper bound, since an entry evicted before its turn sends no probe.
  EXPECT_LE(host.unicast_solicits, static_cast<int>(Ipv6NeighborCache::kMaximumEntries));

  // A failed send ends the run.
  host.on_solicit = nullptr;
  host.fail_sends = true;
  host.unicast_solicits = 0;
  // Makes every entry due again, so a walk that carried on after the failed send would count more
  // than one solicitation.
  for (Ipv6NeighborEntry& entry : cache.entries()) {
    const_cast<Ipv6NeighborEntry&>(entry).state = NeighborState::kDelay;
    const_cast<Ipv6NeighborEntry&>(entry).ticks = 1;
  }
  EXPECT_STATUS(cache.TickNeighbors(10), EFI_DEVICE_ERROR);
  EXPECT_EQ(host.unicast_solicits, 1);
}

}  // namespace
}  // namespace lumvo::tests
