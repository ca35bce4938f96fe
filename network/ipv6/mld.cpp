// Multicast listener discovery, version 1 (RFC 2710): the groups the host listens to, counted by reference, in the
// link's filter; a report when a group is joined and again after ten seconds, reports that queries ask for, and a
// done when the last member of a group that we reported leaves.
#include "base/net/address.h"
#include "network/ipv6/neighbor_discovery.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint32_t kUnsolicitedReportDelay = 10;  // Seconds to the second report.
constexpr uint32_t kNeverReported = 0xFFFFFFFF;
constexpr EFI_IPv6_ADDRESS kAllRoutersGroup{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
// A group's hardware address is 33:33 and the group's last four bytes.
constexpr size_t kMacBytesFromGroup = 4;

bool SameGroupMac(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr).last(kMacBytesFromGroup), Bytes(second.Addr).last(kMacBytesFromGroup));
}

// Queries and reports come from a router or node on the link, never through one.
bool IsFromThisLink(const Ipv6Header& header) {
  return (IsIpv6AddressZero(header.source) || IsIpv6AddressLinkLocal(header.source)) &&
         header.hop_limit == kMldHopLimit && IsIpv6Multicast(header.destination);
}

}  // namespace

Ipv6MldGroup* Ipv6NeighborDiscovery::FindIp6Group(const EFI_IPv6_ADDRESS& address) const {
  return groups_.FindIf([&](const Ipv6MldGroup& group) { return SameIpv6Address(group.address, address); });
}

bool Ipv6NeighborDiscovery::IsGroupJoined(const EFI_IPv6_ADDRESS& group) const { return FindIp6Group(group); }

Result<void> Ipv6NeighborDiscovery::JoinIp6Group(Ipv6InterfaceRecord* interface, const EFI_IPv6_ADDRESS& address) {
  if (Ipv6MldGroup* group = FindIp6Group(address)) {
    ++group->reference_count;
    return {};
  }
  if (group_count_ >= kMaximumGroups) return EFI_OUT_OF_RESOURCES;
  Box<Ipv6MldGroup> group = TRY(MakeBox<Ipv6MldGroup>());
  group->address = address;
  // The service's own all-nodes group is never reported by itself, only when a query asks.
  const bool reported = interface != nullptr;
  group->reported_by_us = reported;
  group->delay = reported ? kUnsolicitedReportDelay : kNeverReported;
  TRY(service_.ChangeLinkGroup(address, true));
  if (reported) {
    if (const auto sent = SendIp6MldReport(address, kMldReportType); !sent) {
      if (!FindIp6GroupSharingMac(address)) Ignore(service_.ChangeLinkGroup(address, false));
      return sent.error();
    }
  }
  groups_.PushBack(*group.Release());
  ++group_count_;
  return {};
}

Ipv6MldGroup* Ipv6NeighborDiscovery::FindIp6GroupSharingMac(const EFI_IPv6_ADDRESS& address) const {
  return groups_.FindIf([&](const Ipv6MldGroup& group) {
    return !SameIpv6Address(group.address, address) && SameGroupMac(group.address, address);
  });
}

Result<void> Ipv6NeighborDiscovery::LeaveIp6Group(const EFI_IPv6_ADDRESS& address) {
  Ipv6MldGroup* group = FindIp6Group(address);
  if (group == nullptr) return EFI_NOT_FOUND;
  if (group->reference_count > 1) {
    --group->reference_count;
    return {};
  }
  if (FindIp6GroupSharingMac(address) == nullptr) {
    const auto left = service_.ChangeLinkGroup(address, false);
    if (!left && left.error() != EFI_NOT_FOUND) return left.error();
  }
  // The group goes whatever the link says to the done: it is no longer ours.
  const bool reported = group->reported_by_us;
  group->Unlink();
  --group_count_;
  Box<Ipv6MldGroup>::Adopt(group).Reset();
  if (reported) return SendIp6MldReport(address, kMldDoneType);
  return {};
}

Result<void> Ipv6NeighborDiscovery::SendIp6MldReport(const EFI_IPv6_ADDRESS& group, uint8_t type) {
  const EFI_IPv6_ADDRESS& destination = type == kMldDoneType ? kAllRoutersGroup : group;
  uint8_t buffer[MldMessage::kSize];
  ByteWriter writer{MutableBytes(buffer)};
  TRY((MldMessage{.type = type, .group = group}.Write(writer, service_.link_local_address, destination)));
  const Ipv6Head head{
      .source = service_.link_local_address, .destination = destination, .next_header = 0, .hop_limit = kMldHopLimit};
  return service_.SendIp6Icmp(interface_ != nullptr ? interface_ : service_.default_interface, head,
                              Bytes(kMldHopByHopHeader), Bytes(buffer));
}

void Ipv6NeighborDiscovery::ReviseGroupTimer(Ipv6MldGroup& group, uint16_t maximum_response_delay) {
  const MldTimerChange change = ReviseMldTimer(group.delay, maximum_response_delay, DrawRandom());
  if (!change.changed) return;
  group.delay = change.timer;
  if (change.report_now) Ignore(SendIp6MldReport(group.address, kMldReportType));
}

void Ipv6NeighborDiscovery::TakeMldMessage(const Ipv6ReceivedMessage& message) {
  const Ipv6Header& header = message.header;
  if (!IsFromThisLink(header)) return;
  const auto parsed = MldMessage::Parse(message.message);
  if (!parsed) return;
  switch (parsed->type) {
    case kMldQueryType: return TakeMldQuery(message, *parsed);
    case kMldReportType:
    case kMldVersion2ReportType: {
      // Another listener reported the group: ours is not needed, unless we are the one who announced it.
      if (!SameIpv6Address(parsed->group, header.destination)) return;
      Ipv6MldGroup* group = FindIp6Group(parsed->group);
      if (group != nullptr && !group->reported_by_us) group->delay = 0;
      return;
    }
    default: return;
  }
}

void Ipv6NeighborDiscovery::TakeMldQuery(const Ipv6ReceivedMessage& message, const MldMessage& query) {
  if (SameIpv6Address(message.header.destination, kAllNodesGroup)) {
    for (Ipv6MldGroup& group : groups_) ReviseGroupTimer(group, query.maximum_response_delay);
    return;
  }
  if (!SameIpv6Address(message.header.destination, query.group)) return;
  if (Ipv6MldGroup* group = FindIp6Group(query.group)) ReviseGroupTimer(*group, query.maximum_response_delay);
}

void Ipv6NeighborDiscovery::TickSecond() {
  for (Ipv6MldGroup& group : groups_) {
    if (group.delay == 0 || group.delay == kNeverReported) continue;
    if (--group.delay == 0) Ignore(SendIp6MldReport(group.address, kMldReportType));
  }
}

}  // namespace lumvo::network::ipv6
