// The neighbor cache of one IPv6 service: what each neighbor's link address is and how sure the node is of it, the
// frames that wait for one, and the state machine that solicits, probes and forgets. It decides; what it sends and
// completes goes through the service, as a `NeighborCacheHost`. Every table is bounded: 64 neighbors, the least
// recently used giving way; 16 of them resolving, beyond which a new resolution is refused; 32 frames waiting for
// each, the oldest giving way.
#pragma once

#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/result/result.h"
#include "network/ipv6/neighbor_messages.h"

namespace lumvo::network::ipv6 {

struct NeighborFrameTag;
// A frame that waits for its next hop's link address; the output path's send token is one.
struct WaitingFrame : ListNode<NeighborFrameTag> {};

// As EFI_IP6_NEIGHBOR_STATE numbers them.
enum class NeighborState : uint32_t { kIncomplete = 0, kReachable = 1, kStale = 2, kDelay = 3, kProbe = 4 };

struct Ipv6NeighborEntry : ListNode<> {
  static constexpr uint32_t kSolicitations = 4;  // The output path sends the first; three in all.
  static constexpr uint32_t kDelayTicks = 50;    // Five seconds before a stale neighbor is probed.

  bool HasLinkAddress() const { return learned; }

  EFI_IPv6_ADDRESS address{};
  LinkAddress link_address{};
  bool learned = false;  // link_address holds what the neighbor told.
  NeighborState state = NeighborState::kIncomplete;
  bool is_router = false;
  bool dynamic = false;  // Added through Neighbors with a time-out: removed, not made stale, when it runs out.
  uint32_t transmissions_left = kSolicitations;
  uint32_t ticks = 0;  // kNeverExpires for none.
  void* interface = nullptr;
  List<WaitingFrame, NeighborFrameTag> frames;
  uint32_t frame_count = 0;
  uint32_t tick_run = 0;  // The timer run that last saw it.
};

// What the cache asks of its service.
class NeighborCacheHost {
 public:
  // A solicitation for the neighbor: to its solicited-node group, or, when probing, to the neighbor itself.
  virtual Result<void> SolicitNeighbor(Ipv6NeighborEntry& entry, bool unicast) = 0;
  // Hands a waiting frame to the link toward the learned address; the frame is the link's from then on.
  virtual void TransmitWaitingFrame(WaitingFrame& frame, const LinkAddress& destination) = 0;
  // Completes a frame that will not be sent; with `unreachable` its source hears an address-unreachable error.
  virtual void FailWaitingFrame(WaitingFrame& frame, EFI_STATUS status, bool unreachable) = 0;
  // The entry is about to be freed: no default router may keep pointing at it, and one that was a router goes.
  virtual void ForgetNeighbor(Ipv6NeighborEntry& entry) = 0;

 protected:
  ~NeighborCacheHost() = default;
};

// Which frames a partial free completes.
using WaitingFrameMatch = FunctionView<bool(WaitingFrame& frame)>;

class Ipv6NeighborCache {
 public:
  static constexpr size_t kMaximumEntries = 64;
  static constexpr size_t kMaximumResolving = 16;
  static constexpr uint32_t kMaximumFramesPerEntry = 32;

  explicit Ipv6NeighborCache(NeighborCacheHost& host) : host_(host) {}
  Ipv6NeighborCache(const Ipv6NeighborCache&) = delete;
  Ipv6NeighborCache& operator=(const Ipv6NeighborCache&) = delete;
  ~Ipv6NeighborCache() { FreeAll(EFI_ABORTED); }

  // A hit moves to the head: the tail is the least recently used, which gives way to a new neighbor.
  Ipv6NeighborEntry* FindIp6Neighbor(const EFI_IPv6_ADDRESS& address);
  // A new incomplete entry at the head, or with a link address given a stale one. EFI_OUT_OF_RESOURCES without
  // memory, or for an incomplete one while kMaximumResolving are.
  Result<Ipv6NeighborEntry*> CreateIp6Neighbor(const EFI_IPv6_ADDRESS& address, const LinkAddress* link_address);

  // Completes the entry's frames (those that `match` takes, when given) with the status; with `full` it also goes.
  void FreeIp6Neighbor(Ipv6NeighborEntry& entry, bool send_icmp_error, bool full, EFI_STATUS status,
                       const WaitingFrameMatch* match = nullptr);
  void FreeAll(EFI_STATUS status);

  // A frame for an entry that is still incomplete; the oldest gives way past kMaximumFramesPerEntry.
  void QueueFrame(Ipv6NeighborEntry& entry, WaitingFrame& frame);
  // The output path sent a frame to a stale neighbor: it is probed unless it speaks within five seconds.
  static void NoteFrameSent(Ipv6NeighborEntry& entry);

  // The resolution's end: the frames go to the learned address, or, when none was learned, fail with EFI_NO_MAPPING.
  void OnIp6NeighborResolved(Ipv6NeighborEntry& entry);

  // What a neighbor told of its link address, unasked (a solicitation's source option, an advertisement's or
  // redirect's): a new or changed address makes a stale entry, and frames that waited for it leave. Null without
  // memory.
  Ipv6NeighborEntry* LearnLinkAddress(const EFI_IPv6_ADDRESS& address, const LinkAddress& link_address);

  // A neighbor advertisement for an entry that exists. The R flag and whether it changed are the caller's to
  // apply to routers.
  struct AdvertisementOutcome {
    bool dropped;  // Nothing changed: an incomplete entry heard no address.
    bool was_router;
  };
  AdvertisementOutcome TakeNeighborAdvertisement(Ipv6NeighborEntry& entry, const NeighborAdvertisement& advertisement,
                                                 uint32_t reachable_ticks);

  // One run of the 100 ms timer over every entry. A failed send ends the run.
  Result<void> TickNeighbors(uint32_t retransmission_ticks);

  size_t Count() const { return count_; }
  size_t ResolvingCount() const;
  const List<Ipv6NeighborEntry>& entries() const { return entries_; }

 private:
  void Release(Ipv6NeighborEntry& entry);
  // Frees the least recently used entry, preferring one without frames.
  void EvictOldest();

  NeighborCacheHost& host_;
  List<Ipv6NeighborEntry> entries_;
  size_t count_ = 0;
  uint32_t tick_run_ = 0;
};

}  // namespace lumvo::network::ipv6
