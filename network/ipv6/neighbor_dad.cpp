// Duplicate address detection's bookkeeping. A detection's end calls into the settings, which may start or cancel
// others, so the timer's walks look again for the first record that this run has not seen after every step.
#include "network/ipv6/neighbor_dad.h"

#include <algorithm>

#include "base/memory/bytes.h"
#include "base/memory/pool.h"
#include "network/ipv6/autoconfig_rules.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint8_t kSolicitedNodePrefix[] = {0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF};

bool SameAddress(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr), Bytes(second.Addr));
}

void CallBack(const DadRequest& request, bool passed) {
  if (request.callback != nullptr) request.callback(passed, request.address, request.context);
}

}  // namespace

EFI_IPv6_ADDRESS MakeSolicitedNodeAddress(const EFI_IPv6_ADDRESS& address) {
  EFI_IPv6_ADDRESS group{};
  std::ranges::copy(kSolicitedNodePrefix, group.Addr);
  std::copy(address.Addr + sizeof(kSolicitedNodePrefix), address.Addr + sizeof(address.Addr),
            group.Addr + sizeof(kSolicitedNodePrefix));
  return group;
}

bool IsSolicitedNodeAddress(const EFI_IPv6_ADDRESS& address) {
  return BytesEqual(Bytes(address.Addr).first(sizeof(kSolicitedNodePrefix)), Bytes(kSolicitedNodePrefix));
}

Result<void> Ipv6DadTracker::StartDetection(const DadRequest& request) {
  size_t pending = 0;
  for ([[maybe_unused]] const Ipv6DelayedJoin& join : delayed_) ++pending;
  for ([[maybe_unused]] const Ipv6DadEntry& entry : entries_) ++pending;
  if (pending >= kMaximumPending) return EFI_OUT_OF_RESOURCES;
  Box<Ipv6DelayedJoin> join = TRY(MakeBox<Ipv6DelayedJoin>());
  join->request = request;
  join->ticks = DelayedJoinTicks(host_.DrawRandom());
  join->tick_run = tick_run_;
  delayed_.PushBack(*join.Release());
  return {};
}

Ipv6DadEntry* Ipv6DadTracker::FindIp6DadEntry(const EFI_IPv6_ADDRESS& address) {
  return entries_.FindIf([&](const Ipv6DadEntry& entry) { return SameAddress(entry.request.address, address); });
}

bool Ipv6DadTracker::IsPending(const EFI_IPv6_ADDRESS& address) {
  return FindIp6DadEntry(address) != nullptr ||
         delayed_.FindIf([&](const Ipv6DelayedJoin& join) { return SameAddress(join.request.address, address); });
}

void Ipv6DadTracker::TakeDadSolicitation(Ipv6DadEntry& entry, bool from_own_link_address) {
  if (from_own_link_address) {
    ++entry.received;
  } else {
    Finish(entry, false);
  }
}

void Ipv6DadTracker::FailDetection(Ipv6DadEntry& entry) { Finish(entry, false); }

void Ipv6DadTracker::Finish(Ipv6DadEntry& entry, bool passed) {
  entries_.Remove(entry);
  Box<Ipv6DadEntry> owned = Box<Ipv6DadEntry>::Adopt(&entry);
  host_.OnIp6DadFinished(passed, *owned);
  CallBack(owned->request, passed);
}

void Ipv6DadTracker::CancelWhere(FunctionView<bool(const EFI_IPv6_ADDRESS& address)> cancel) {
  for (Ipv6DelayedJoin* join = delayed_.First(); join != nullptr;) {
    Ipv6DelayedJoin* next = delayed_.After(*join);
    if (cancel(join->request.address)) {
      delayed_.Remove(*join);
      Refuse(Box<Ipv6DelayedJoin>::Adopt(join));
      // The callback may have changed the list; start over from what is left.
      next = delayed_.First();
    }
    join = next;
  }
  while (Ipv6DadEntry* entry =
             entries_.FindIf([&](const Ipv6DadEntry& candidate) { return cancel(candidate.request.address); })) {
    Finish(*entry, false);
  }
}

Result<void> Ipv6DadTracker::BeginDetection(const DadRequest& request, uint32_t transmits) {
  Box<Ipv6DadEntry> entry = TRY(MakeBox<Ipv6DadEntry>());
  entry->request = request;
  entry->maximum_transmissions = transmits;
  entry->solicited_node = MakeSolicitedNodeAddress(request.address);
  entry->ticks = FirstDadSolicitationTicks(host_.DrawRandom());
  entry->tick_run = tick_run_;
  TRY(host_.JoinSolicitedNodeGroup(entry->solicited_node));
  Ipv6DadEntry& started = *entry.Release();
  entries_.PushBack(started);
  if (transmits == 0) Finish(started, true);
  return {};
}

Result<void> Ipv6DadTracker::Tick(uint32_t transmits, uint32_t retransmission_ticks) {
  ++tick_run_;
  const auto due = [](uint32_t& ticks) {
    if (ticks != 0) --ticks;
    return ticks == 0;
  };
  while (Ipv6DelayedJoin* join =
             delayed_.FindIf([&](const Ipv6DelayedJoin& candidate) { return candidate.tick_run != tick_run_; })) {
    join->tick_run = tick_run_;
    if (!due(join->ticks)) continue;
    delayed_.Remove(*join);
    Box<Ipv6DelayedJoin> owned = Box<Ipv6DelayedJoin>::Adopt(join);
    // An address that is already being tested, or whose detection cannot start, still gets its answer.
    if (FindIp6DadEntry(owned->request.address) != nullptr || !BeginDetection(owned->request, transmits)) {
      Refuse(std::move(owned));
    }
  }
  while (Ipv6DadEntry* entry =
             entries_.FindIf([&](const Ipv6DadEntry& candidate) { return candidate.tick_run != tick_run_; })) {
    entry->tick_run = tick_run_;
    if (!due(entry->ticks)) continue;
    if (entry->transmitted < entry->maximum_transmissions) {
      TRY(host_.SendDadSolicitation(*entry));
      ++entry->transmitted;
      entry->ticks = retransmission_ticks;
      continue;
    }
    Finish(*entry, entry->received == 0 || entry->received >= entry->transmitted);
  }
  return {};
}

void Ipv6DadTracker::Refuse(Box<Ipv6DelayedJoin> join) {
  host_.DiscardDadRequest(join->request);
  CallBack(join->request, false);
}

void Ipv6DadTracker::DropWhere(FunctionView<bool(const EFI_IPv6_ADDRESS& address)> drop) {
  for (Ipv6DelayedJoin* join = delayed_.First(); join != nullptr;) {
    Ipv6DelayedJoin* next = delayed_.After(*join);
    if (drop(join->request.address)) {
      delayed_.Remove(*join);
      Box<Ipv6DelayedJoin> owned = Box<Ipv6DelayedJoin>::Adopt(join);
      host_.DiscardDadRequest(owned->request);
    }
    join = next;
  }
  for (Ipv6DadEntry* entry = entries_.First(); entry != nullptr;) {
    Ipv6DadEntry* next = entries_.After(*entry);
    if (drop(entry->request.address)) {
      entries_.Remove(*entry);
      Box<Ipv6DadEntry> owned = Box<Ipv6DadEntry>::Adopt(entry);
      host_.DiscardDadRequest(owned->request);
    }
    entry = next;
  }
}

}  // namespace lumvo::network::ipv6
