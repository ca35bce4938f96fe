// Duplicate address detection on one interface (RFC 4862 section 5.4): each new address waits a random moment,
// joins its solicited-node group, solicits for itself some times a retransmission interval apart, and passes unless
// someone else claimed it. Every address gets its answer through its callback, also when detection could not start.
#pragma once

#include "base/containers/function_view.h"
#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/result/result.h"

namespace lumvo::network::ipv6 {

// Called once when detection ends: passed or not, for the address, with the context given at the start.
using DadCallback = void (*)(bool passed, const EFI_IPv6_ADDRESS& address, void* context);

struct DadRequest {
  EFI_IPv6_ADDRESS address{};
  void* address_info = nullptr;  // The layer's record of the address under test.
  DadCallback callback = nullptr;
  void* context = nullptr;
};

struct Ipv6DelayedJoin : ListNode<> {
  uint32_t ticks = 0;
  uint32_t tick_run = 0;
  DadRequest request;
};

struct Ipv6DadEntry : ListNode<> {
  static constexpr uint32_t kSignature = "IPDE"_signature;
  uint32_t signature = kSignature;
  uint32_t maximum_transmissions = 0;
  uint32_t transmitted = 0;
  uint32_t received = 0;  // Our own solicitations that came back.
  uint32_t ticks = 0;
  uint32_t tick_run = 0;
  DadRequest request;
  EFI_IPv6_ADDRESS solicited_node{};
};

// What detection asks of the layer.
class DadHost {
 public:
  virtual Result<void> JoinSolicitedNodeGroup(const EFI_IPv6_ADDRESS& group) = 0;
  virtual Result<void> SendDadSolicitation(const Ipv6DadEntry& entry) = 0;
  // The end of detection, before the entry goes: the layer takes or drops the address (and leaves the group when it
  // failed), then calls the request's callback.
  virtual void OnIp6DadFinished(bool passed, Ipv6DadEntry& entry) = 0;
  // A request that ends without detection (cancelled, or it could not start): the layer frees what it holds.
  virtual void DiscardDadRequest(DadRequest& request) = 0;
  // A draw of the layer's generator.
  virtual uint32_t DrawRandom() = 0;

 protected:
  ~DadHost() = default;
};

class Ipv6DadTracker {
 public:
  // At most this many addresses wait or are under test at once; a further one fails at once.
  static constexpr size_t kMaximumPending = 16;

  explicit Ipv6DadTracker(DadHost& host) : host_(host) {}
  Ipv6DadTracker(const Ipv6DadTracker&) = delete;
  Ipv6DadTracker& operator=(const Ipv6DadTracker&) = delete;
  ~Ipv6DadTracker() { DropAll(); }

  // Queues the address's join behind a delay of 0 to 0.9 s. EFI_OUT_OF_RESOURCES without memory or room, and then
  // nothing is queued and no callback will come.
  Result<void> StartDetection(const DadRequest& request);

  Ipv6DadEntry* FindIp6DadEntry(const EFI_IPv6_ADDRESS& address);
  bool IsPending(const EFI_IPv6_ADDRESS& address);

  // A solicitation for a tentative address arrived from the unspecified address: ours looped back counts, anyone
  // else's means the address is taken.
  void TakeDadSolicitation(Ipv6DadEntry& entry, bool from_own_link_address);
  // Fails the detection at once (an advertisement for the address, or the settings took it away).
  void FailDetection(Ipv6DadEntry& entry);
  // Fails every pending detection of an address the test does not keep, and drops the joins still delayed, each
  // with its callback.
  void CancelWhere(FunctionView<bool(const EFI_IPv6_ADDRESS& address)> cancel);

  // One run of the 100 ms timer. `transmits` is the settings' count, for joins that start now.
  Result<void> Tick(uint32_t transmits, uint32_t retransmission_ticks);

  // Ends everything without calling back, each request discarded: the interface goes.
  void DropAll() {
    DropWhere([](const EFI_IPv6_ADDRESS&) { return true; });
  }
  // Ends, in the same way, the detection of every address that the test picks, and leaves the others running.
  void DropWhere(FunctionView<bool(const EFI_IPv6_ADDRESS& address)> drop);

  const List<Ipv6DadEntry>& entries() const { return entries_; }
  const List<Ipv6DelayedJoin>& delayed_joins() const { return delayed_; }

 private:
  void Finish(Ipv6DadEntry& entry, bool passed);
  // A request that never reached detection answers false.
  void Refuse(Box<Ipv6DelayedJoin> join);
  Result<void> BeginDetection(const DadRequest& request, uint32_t transmits);

  DadHost& host_;
  List<Ipv6DelayedJoin> delayed_;
  List<Ipv6DadEntry> entries_;
  uint32_t tick_run_ = 0;
};

// ff02::1:ffXX:XXXX with the address's last three bytes.
EFI_IPv6_ADDRESS MakeSolicitedNodeAddress(const EFI_IPv6_ADDRESS& address);
bool IsSolicitedNodeAddress(const EFI_IPv6_ADDRESS& address);

}  // namespace lumvo::network::ipv6
