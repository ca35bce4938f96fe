// The neighbor cache's state machine (RFC 4861 section 7.3). Walks over entries and frames take the next one before
// they act, since acting may free the current one.
#include "network/ipv6/neighbor_cache.h"

#include <algorithm>

#include "base/memory/bytes.h"
#include "network/ipv6/autoconfig_rules.h"

namespace lumvo::network::ipv6 {
namespace {

bool SameAddress(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr), Bytes(second.Addr));
}

// Stale has no countdown: the entry rests until a frame is sent to it, when NoteFrameSent starts
// one.
void MakeStale(Ipv6NeighborEntry& entry) {
  entry.state = NeighborState::kStale;
  entry.ticks = kNeverExpires;
}

}  // namespace

// A lookup counts as use and reorders the list, so it must not run inside a walk that relies on
// position. TickNeighbors searches entries_ directly, which leaves the eviction order alone.
Ipv6NeighborEntry* Ipv6NeighborCache::FindIp6Neighbor(const EFI_IPv6_ADDRESS& address) {
  Ipv6NeighborEntry* entry =
      entries_.FindIf([&](const Ipv6NeighborEntry& candidate) { return SameAddress(candidate.address, address); });
  if (entry != nullptr && entry != entries_.First()) {
    entries_.Remove(*entry);
    entries_.PushFront(*entry);
  }
  return entry;
}

size_t Ipv6NeighborCache::ResolvingCount() const {
  size_t count = 0;
  for (const Ipv6NeighborEntry& entry : entries_) count += entry.state == NeighborState::kIncomplete ? 1 : 0;
  return count;
}

Result<Ipv6NeighborEntry*> Ipv6NeighborCache::CreateIp6Neighbor(const EFI_IPv6_ADDRESS& address,
                                                                const LinkAddress* link_address) {
  // Only an entry without a link address starts out resolving, so only that kind is refused: with
  // 16 incomplete, the 17th fails before anything is evicted.
  if (link_address == nullptr && ResolvingCount() >= kMaximumResolving) return EFI_OUT_OF_RESOURCES;
  // At 64 entries one is freed here, so a pointer held to another entry may not outlive this call.
  if (count_ >= kMaximumEntries) EvictOldest();
  Box<Ipv6NeighborEntry> entry = TRY(MakeBox<Ipv6NeighborEntry>());
  entry->address = address;
  entry->tick_run = tick_run_;  // A neighbor made during a timer run waits for the next.
  if (link_address != nullptr) {
    entry->link_address = *link_address;
    entry->learned = true;
    MakeStale(*entry);
  }
  entries_.PushFront(*entry);
  ++count_;
  return entry.Release();
}

void Ipv6NeighborCache::EvictOldest() {
  Ipv6NeighborEntry* victim = nullptr;
  for (Ipv6NeighborEntry* entry = entries_.Last(); entry != nullptr; entry = entries_.Before(*entry)) {
    if (entry->frames.empty()) {
      victim = entry;
      break;
    }
  }
  if (victim == nullptr) victim = entries_.Last();
  if (victim != nullptr) FreeIp6Neighbor(*victim, false, true, EFI_ABORTED);
}

// Pass a match only with full false: the entry's release does not complete the frames that a match
// refused. With full true the reference is dead on return.
void Ipv6NeighborCache::FreeIp6Neighbor(Ipv6NeighborEntry& entry, bool send_icmp_error, bool full, EFI_STATUS status,
                                        const WaitingFrameMatch* match) {
  for (WaitingFrame* frame = entry.frames.First(); frame != nullptr;) {
    WaitingFrame* next = entry.frames.After(*frame);
    if (match == nullptr || (*match)(*frame)) {
      // The frame is unlinked and counted off before the host gets it, since the host may free it.
      entry.frames.Remove(*frame);
      --entry.frame_count;
      host_.FailWaitingFrame(*frame, status, send_icmp_error);
    }
    frame = next;
  }
  if (full) Release(entry);
}

void Ipv6NeighborCache::Release(Ipv6NeighborEntry& entry) {
  // The host is told while the entry is still intact and listed, so it can drop its pointers
  // before the memory goes.
  host_.ForgetNeighbor(entry);
  entries_.Remove(entry);
  --count_;
  Box<Ipv6NeighborEntry>::Adopt(&entry).Reset();
}

void Ipv6NeighborCache::FreeAll(EFI_STATUS status) {
  while (Ipv6NeighborEntry* entry = entries_.First()) FreeIp6Neighbor(*entry, false, true, status);
}

void Ipv6NeighborCache::QueueFrame(Ipv6NeighborEntry& entry, WaitingFrame& frame) {
  if (entry.frame_count >= kMaximumFramesPerEntry) {
    // At 32 waiting, the oldest fails without an ICMP error and the new one takes its room, so the
    // count stays at 32.
    WaitingFrame& oldest = *entry.frames.First();
    entry.frames.Remove(oldest);
    --entry.frame_count;
    host_.FailWaitingFrame(oldest, EFI_OUT_OF_RESOURCES, false);
  }
  entry.frames.PushBack(frame);
  ++entry.frame_count;
}

void Ipv6NeighborCache::NoteFrameSent(Ipv6NeighborEntry& entry) {
  // Later frames find the entry in delay and do not restart the countdown, so the probe comes 50
  // ticks after the first frame however many follow.
  if (entry.state != NeighborState::kStale) return;
  entry.state = NeighborState::kDelay;
  entry.ticks = Ipv6NeighborEntry::kDelayTicks;
}

void Ipv6NeighborCache::OnIp6NeighborResolved(Ipv6NeighborEntry& entry) {
  // This path frees the entry, so a caller that goes on using it must have set learned first, as
  // LearnLinkAddress does.
  if (!entry.HasLinkAddress()) {
    FreeIp6Neighbor(entry, false, true, EFI_NO_MAPPING);
    return;
  }
  bool sent = false;
  while (WaitingFrame* frame = entry.frames.PopFront()) {
    --entry.frame_count;
    host_.TransmitWaitingFrame(*frame, entry.link_address);
    sent = true;
  }
  if (sent) NoteFrameSent(entry);
}

Ipv6NeighborEntry* Ipv6NeighborCache::LearnLinkAddress(const EFI_IPv6_ADDRESS& address,
                                                       const LinkAddress& link_address) {
  Ipv6NeighborEntry* entry = FindIp6Neighbor(address);
  if (entry == nullptr) {
    auto created = CreateIp6Neighbor(address, &link_address);
    return created ? *created : nullptr;
  }
  // An address already held is no news, so the state stays: hearing it again does not push a
  // reachable entry back to stale.
  if (entry->state != NeighborState::kIncomplete && entry->learned && entry->link_address == link_address) {
    return entry;
  }
  entry->link_address = link_address;
  entry->learned = true;
  MakeStale(*entry);
  OnIp6NeighborResolved(*entry);
  return entry;
}

Ipv6NeighborCache::AdvertisementOutcome Ipv6NeighborCache::TakeNeighborAdvertisement(
    Ipv6NeighborEntry& entry, const NeighborAdvertisement& advertisement, uint32_t reachable_ticks) {
  const AdvertisementOutcome unchanged{.dropped = true, .was_router = entry.is_router};
  const std::optional<LinkAddress> told = advertisement.options.LinkAddressOption(kNdTargetLinkAddress);
  // Without a target link-address option this is false, so a solicited advertisement that carries
  // none still confirms the address held.
  const bool differs = told.has_value() && (!entry.learned || *told != entry.link_address);
  const auto become_reachable = [&] {
    entry.state = NeighborState::kReachable;
    entry.ticks = reachable_ticks;
  };

  // The branches settle the state before waiting frames leave, because OnIp6NeighborResolved moves
  // a stale entry on to delay but leaves a reachable one as it is.
  if (entry.state == NeighborState::kIncomplete) {
    if (!told) return unchanged;
    entry.link_address = *told;
    entry.learned = true;
    if (advertisement.solicited) {
      become_reachable();
    } else {
      MakeStale(entry);
    }
  } else if (!advertisement.override_flag && differs) {
    // Someone else claims the address without the right to override: doubt what we hold, change nothing else.
    if (entry.state == NeighborState::kReachable) MakeStale(entry);
    return unchanged;
  } else if (differs) {
    entry.link_address = *told;
    if (advertisement.solicited) {
      become_reachable();
    } else {
      MakeStale(entry);
    }
  } else if (advertisement.solicited) {
    become_reachable();
  }
  const bool was_router = entry.is_router;
  entry.is_router = advertisement.router;
  // Frames that waited leave now that an address is known; this also ends an incomplete entry's resolution.
  if (!entry.frames.empty()) OnIp6NeighborResolved(entry);
  return {.dropped = false, .was_router = was_router};
}

Result<void> Ipv6NeighborCache::TickNeighbors(uint32_t retransmission_ticks) {
  // A solicitation may add a neighbor, which moves or evicts others, so each step looks again for the first entry
  // that this run has not seen.
  ++tick_run_;
  const auto unvisited = [&] {
    return entries_.FindIf([&](const Ipv6NeighborEntry& candidate) { return candidate.tick_run != tick_run_; });
  };
  while (Ipv6NeighborEntry* entry = unvisited()) {
    entry->tick_run = tick_run_;
    // Counts down to 0, and says whether it got there; kNeverExpires stays.
    const auto expired = [&] {
      // Ticks of 0 count as expired at once, so an incomplete entry left at 0 acts on the first
      // run that visits it; a value of 3 expires on the third call.
      if (entry->ticks == kNeverExpires) return false;
      if (entry->ticks != 0) --entry->ticks;
      return entry->ticks == 0;
    };
    switch (entry->state) {
      case NeighborState::kIncomplete:
        if (!expired()) break;
        // Starting from 4, expiries send at 4, 3 and 2; the next finds 1, sends nothing and frees
        // the entry, a full interval after the last solicitation. A failed send leaves the count
        // and the ticks at 0, so the next run tries again.
        if (entry->transmissions_left > 1) TRY(host_.SolicitNeighbor(*entry, false));
        if (entry->transmissions_left > 0) --entry->transmissions_left;
        entry->ticks = retransmission_ticks;
        // The sources of the waiting frames hear an address-unreachable error here; a failed probe
        // below frees the entry without one.
        if (entry->transmissions_left == 0) FreeIp6Neighbor(*entry, true, true, EFI_ICMP_ERROR);
        break;
      case NeighborState::kReachable:
        if (!expired()) break;
        if (entry->dynamic) {
          FreeIp6Neighbor(*entry, false, true, EFI_TIMEOUT);
        } else {
          MakeStale(*entry);
        }
        break;
      case NeighborState::kDelay:
        if (!expired()) break;
        entry->state = NeighborState::kProbe;
        entry->ticks = retransmission_ticks;
        entry->transmissions_left = Ipv6NeighborEntry::kSolicitations;
        TRY(host_.SolicitNeighbor(*entry, true));
        // The send above was the first of three unicast probes: kProbe sends two more, at 3 and 2,
        // and frees the entry at 1.
        entry->transmissions_left = Ipv6NeighborEntry::kSolicitations - 1;
        break;
      case NeighborState::kProbe:
        if (!expired()) break;
        if (entry->transmissions_left > 1) TRY(host_.SolicitNeighbor(*entry, true));
        if (entry->transmissions_left > 0) --entry->transmissions_left;
        entry->ticks = retransmission_ticks;
        if (entry->transmissions_left == 0) FreeIp6Neighbor(*entry, false, true, EFI_TIMEOUT);
        break;
      case NeighborState::kStale: break;
    }
  }
  return {};
}

}  // namespace lumvo::network::ipv6
