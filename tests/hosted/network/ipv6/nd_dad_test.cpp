// Duplicate address detection: when the solicitation goes and the address passes, who may fail it, and that every
// address gets its answer, also when detection could not start or was cancelled.
#include "base/net/layer_utilities.h"
#include "network/ipv6/autoconfig_rules.h"
#include "network/ipv6/neighbor_dad.h"
#include "tests/hosted/network/ipv6/nd_support.h"

namespace lumvo::tests {
namespace {

using namespace network::ipv6;

constexpr uint32_t kRetransmissionTicks = 10;

// Stands in for the layer around the tracker: it records what the tracker asks for and sends
// nothing. The solicitation count is per host, not per address, so a test that reads it after a
// second address sees the sum.
struct Host final : DadHost {
  Result<void> JoinSolicitedNodeGroup(const EFI_IPv6_ADDRESS& group) override {
    // Recorded before the outcome is chosen, so a join that fails shows up here as well.
    joined.push_back(group);
    return fail_join ? Result<void>(EFI_DEVICE_ERROR) : Result<void>();
  }
  Result<void> SendDadSolicitation(const Ipv6DadEntry&) override {
    ++solicitations;
    return {};
  }
  void OnIp6DadFinished(bool passed, Ipv6DadEntry&) override { finished.push_back(passed); }
  void DiscardDadRequest(DadRequest&) override { ++discarded; }
  // The seed is its own state: each draw replaces it, which makes the random delay repeatable for
  // a given starting value.
  uint32_t DrawRandom() override { return random = AdvanceRandomSeed(random); }

  std::vector<EFI_IPv6_ADDRESS> joined;
  bool fail_join = false;
  int solicitations = 0;
  std::vector<bool> finished;
  int discarded = 0;
  uint32_t random = 1;
};

// Collects verdicts through the raw context pointer that For() puts into the request, so the
// object must stay where it is until its requests are answered. Several requests may share one;
// their verdicts then queue up in order.
struct Answers {
  static void Record(bool passed, const EFI_IPv6_ADDRESS&, void* context) {
    static_cast<Answers*>(context)->given.push_back(passed);
  }
  DadRequest For(const char* address) { return {.address = Ip6(address), .callback = Record, .context = this}; }
  std::vector<bool> given;
};

// Ticks until the callback answers, at most `limit`.
int TicksToAnswer(Ipv6DadTracker& tracker, Answers& answers, uint32_t transmits, int limit = 100) {
  // The check follows the tick, so an answer that was there before the call still costs one tick
  // and gives 1. No answer within the limit gives -1, which the callers' greater-than-zero checks
  // reject.
  for (int tick = 1; tick <= limit; ++tick) {
    EXPECT_OK(tracker.Tick(transmits, kRetransmissionTicks));
    if (!answers.given.empty()) return tick;
  }
  return -1;
}

TEST(DuplicateAddressDetection, OneSolicitationThenUsableAfterAnInterval) {
  // Small seeds and one near the top of the 32-bit range, since the start delay is drawn from them
  // and its bounds must hold for all four.
  for (uint32_t seed : {1u, 7u, 12345u, 0xFFFFFFF0u}) {
    Host host;
    host.random = seed;
    Ipv6DadTracker tracker(host);
    Answers answers;
    ASSERT_OK(tracker.StartDetection(answers.For("2001:db8::5")));
    int sent_at = -1;
    for (int tick = 1; tick <= 30 && sent_at < 0; ++tick) {
      ASSERT_OK(tracker.Tick(1, kRetransmissionTicks));
      if (host.solicitations == 1) sent_at = tick;
    }
    // 0.2 to 1.9 s after the address was added, from the solicited-node group that it joined.
    EXPECT_GE(sent_at, 2);
    EXPECT_LE(sent_at, 19);
    ASSERT_EQ(host.joined.size(), 1u);
    EXPECT_EQ(ToVector(Bytes(host.joined[0].Addr)), ToVector(Bytes(Ip6("ff02::1:ff00:5").Addr)));
    // Counting starts after the tick that sent: a solicitation at tick 7 is answered at tick 17.
    EXPECT_EQ(TicksToAnswer(tracker, answers, 1), static_cast<int>(kRetransmissionTicks));
    EXPECT_EQ(answers.given, std::vector<bool>{true});
    EXPECT_EQ(host.finished, std::vector<bool>{true});
  }
}

TEST(DuplicateAddressDetection, OnlyAnotherNodesSolicitationFailsIt) {
  Host host;
  Ipv6DadTracker tracker(host);
  Answers answers;
  ASSERT_OK(tracker.StartDetection(answers.For("2001:db8::5")));
  while (tracker.FindIp6DadEntry(Ip6("2001:db8::5")) == nullptr) ASSERT_OK(tracker.Tick(1, kRetransmissionTicks));
  // The request becomes an entry only after some ticks, hence the loop above. The reference points
  // into the tracker and is good while the detection runs.
  Ipv6DadEntry& entry = *tracker.FindIp6DadEntry(Ip6("2001:db8::5"));
  while (host.solicitations == 0) ASSERT_OK(tracker.Tick(1, kRetransmissionTicks));
  // True marks the solicitation as this node's own, heard back from the link; it must not count as
  // a rival.
  tracker.TakeDadSolicitation(entry, true);
  EXPECT_TRUE(answers.given.empty());
  EXPECT_GT(TicksToAnswer(tracker, answers, 1), 0);
  EXPECT_EQ(answers.given, std::vector<bool>{true});

  Answers taken;
  ASSERT_OK(tracker.StartDetection(taken.For("2001:db8::6")));
  while (tracker.FindIp6DadEntry(Ip6("2001:db8::6")) == nullptr) ASSERT_OK(tracker.Tick(1, kRetransmissionTicks));
  // The verdict comes inside this call: no tick runs before the checks, and the entry is already
  // gone, so a reference to it must not be used afterwards.
  tracker.TakeDadSolicitation(*tracker.FindIp6DadEntry(Ip6("2001:db8::6")), false);
  EXPECT_EQ(taken.given, std::vector<bool>{false});
  EXPECT_EQ(tracker.FindIp6DadEntry(Ip6("2001:db8::6")), nullptr);
}

TEST(DuplicateAddressDetection, EveryAddressGetsItsAnswer) {
  Host host;
  Ipv6DadTracker tracker(host);
  // No transmissions: passes as soon as it joins.
  Answers none;
  ASSERT_OK(tracker.StartDetection(none.For("2001:db8::1")));
  EXPECT_GT(TicksToAnswer(tracker, none, 0), 0);
  EXPECT_EQ(none.given, std::vector<bool>{true});
  EXPECT_EQ(host.solicitations, 0);

  // A group that cannot be joined fails the address rather than leaving it waiting for ever.
  host.fail_join = true;
  Answers unjoined;
  ASSERT_OK(tracker.StartDetection(unjoined.For("2001:db8::2")));
  // The join is tried during the ticks, not in StartDetection, which reports success even with the
  // failure already armed. The caller learns of it through the callback alone.
  EXPECT_GT(TicksToAnswer(tracker, unjoined, 1), 0);
  EXPECT_EQ(unjoined.given, std::vector<bool>{false});
  host.fail_join = false;

  // An address already under test answers the second request too.
  Answers first;
  Answers second;
  ASSERT_OK(tracker.StartDetection(first.For("2001:db8::3")));
  while (tracker.FindIp6DadEntry(Ip6("2001:db8::3")) == nullptr) ASSERT_OK(tracker.Tick(1, kRetransmissionTicks));
  ASSERT_OK(tracker.StartDetection(second.For("2001:db8::3")));
  EXPECT_GT(TicksToAnswer(tracker, second, 1), 0);
  // The first request may have been answered in the loop before; this call then ticks once more
  // and returns 1.
  EXPECT_EQ(TicksToAnswer(tracker, first, 1) > 0, true);

  // Cancelled ones, waiting or under test, answer false; those kept go on.
  Answers waiting;
  Answers testing;
  Answers kept;
  ASSERT_OK(tracker.StartDetection(testing.For("2001:db8::4")));
  while (tracker.FindIp6DadEntry(Ip6("2001:db8::4")) == nullptr) ASSERT_OK(tracker.Tick(1, kRetransmissionTicks));
  ASSERT_OK(tracker.StartDetection(waiting.For("2001:db8::5")));
  ASSERT_OK(tracker.StartDetection(kept.For("fe80::5")));
  // The first byte 0x20 picks both 2001:db8 addresses, one with an entry and one still waiting,
  // and spares fe80::5, which starts with 0xFE.
  tracker.CancelWhere([](const EFI_IPv6_ADDRESS& address) { return address.Addr[0] == 0x20; });
  EXPECT_EQ(waiting.given, std::vector<bool>{false});
  EXPECT_EQ(testing.given, std::vector<bool>{false});
  EXPECT_TRUE(kept.given.empty());
  // No tick has run since this request was made, so pending covers the waiting state too.
  EXPECT_TRUE(tracker.IsPending(Ip6("fe80::5")));
}

TEST(DuplicateAddressDetection, RefusesMoreThanItsLimit) {
  Host host;
  Ipv6DadTracker tracker(host);
  Answers answers;
  // The same address again and again, with no tick between: repeated requests are not merged but
  // take a place each.
  for (size_t n = 0; n < Ipv6DadTracker::kMaximumPending; ++n)
    ASSERT_OK(tracker.StartDetection(answers.For("2001:db8::1")));
  EXPECT_STATUS(tracker.StartDetection(answers.For("2001:db8::2")), EFI_OUT_OF_RESOURCES);
}

TEST(SolicitedNodeAddress, TakesTheLastThreeBytes) {
  const EFI_IPv6_ADDRESS group = MakeSolicitedNodeAddress(Ip6("fe80::5054:ff:fe12:3456"));
  EXPECT_EQ(ToVector(Bytes(group.Addr)), ToVector(Bytes(Ip6("ff02::1:ff12:3456").Addr)));
  EXPECT_TRUE(IsSolicitedNodeAddress(group));
  EXPECT_FALSE(IsSolicitedNodeAddress(Ip6("ff02::1")));
  // Differs from the good group only in the 2 before ff, so a test of the ff byte alone would let
  // it pass.
  EXPECT_FALSE(IsSolicitedNodeAddress(Ip6("ff02::2:ff12:3456")));
}

}  // namespace
}  // namespace lumvo::tests
