// IGMP: the groups that the service has joined for its children, counted by reference, with the reports that announce
// them and the leave that the last member sends.
#include "base/net/address.h"
#include "base/net/control_messages.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr uint64_t kFirstReportDelay = 10;
constexpr uint8_t kRouterAlert[] = {0x94, 0x04, 0x00, 0x00};

}  // namespace

IgmpGroup* Ipv4ServiceRecord::FindIgmpGroup(uint32_t address) {
  return igmp_groups.FindIf([&](const IgmpGroup& group) { return group.address == address; });
}

Result<void> Ipv4ServiceRecord::SendIgmpMessage(uint32_t destination, uint8_t type, uint32_t group) {
  Packet packet = TRY(AllocatePacketBuffer(kHeadRoom + IgmpMessage::kSize));
  TRY(ReservePacketSpace(*packet, kHeadRoom + IgmpMessage::kSize, PacketEnd::kTail));
  TrimPacketBuffer(*packet, kHeadRoom, PacketEnd::kHead);
  ByteWriter writer(packet->Views()[0].Data());
  TRY(IgmpMessage{.type = type, .group = group}.Write(writer));
  const Ipv4Head head{.time_to_live = 1, .protocol = kIpProtocolIgmp, .destination = destination};
  return SendIp4Packet(nullptr, std::move(packet), head, kRouterAlert, 0, DropSentIp4Packet, nullptr);
}

Result<void> Ipv4ServiceRecord::SendIgmpReport(uint32_t group) {
  return SendIgmpMessage(group, igmp_v1_querier_timer != 0 ? kIgmpV1MembershipReport : kIgmpV2MembershipReport, group);
}

Result<void> Ipv4ServiceRecord::ChangeIp4ChildGroups(Ipv4ChildRecord& child, bool join,
                                                     const EFI_IPv4_ADDRESS* address) {
  const std::span<EFI_IPv4_ADDRESS> joined(child.groups, child.group_count);
  const auto has = [&](const EFI_IPv4_ADDRESS& wanted) {
    return std::ranges::find_if(joined,
                                [&](const EFI_IPv4_ADDRESS& held) { return Ipv4ToHost(held) == Ipv4ToHost(wanted); });
  };
  if (join) {
    if (has(*address) != joined.end()) return EFI_ALREADY_STARTED;
    const uint32_t group_address = Ipv4ToHost(*address);
    auto* grown = static_cast<EFI_IPv4_ADDRESS*>(
        PoolRealloc(joined.size_bytes(), joined.size_bytes() + sizeof(EFI_IPv4_ADDRESS), child.groups));
    if (grown == nullptr) return EFI_OUT_OF_RESOURCES;
    child.groups = grown;
    if (IgmpGroup* group = FindIgmpGroup(group_address)) {
      ++group->reference_count;
    } else {
      auto made = MakeBox<IgmpGroup>();
      if (!made) return EFI_DEVICE_ERROR;
      Box<IgmpGroup> record = std::move(*made);
      record->address = group_address;
      record->reported_by_us = true;
      record->delay = kFirstReportDelay;
      EFI_IP_ADDRESS ip{};
      ip.v4 = *address;
      if (EFI_ERROR(mnp->McastIpToMac(mnp, false, &ip, &record->mac))) return EFI_DEVICE_ERROR;
      if (!SendIgmpReport(group_address)) return EFI_DEVICE_ERROR;
      const EFI_STATUS status = mnp->Groups(mnp, true, &record->mac);
      if (EFI_ERROR(status) && status != EFI_ALREADY_STARTED) return EFI_DEVICE_ERROR;
      igmp_groups.PushFront(*record.Release());
    }
    child.groups[child.group_count++] = *address;
    return {};
  }

  const auto leave_one = [&](const EFI_IPv4_ADDRESS& leaving) -> Result<void> {
    IgmpGroup* group = FindIgmpGroup(Ipv4ToHost(leaving));
    if (group == nullptr) return EFI_DEVICE_ERROR;
    if (--group->reference_count == 0) {
      const bool shared = igmp_groups.FindIf([&](const IgmpGroup& other) {
        return &other != group && BytesEqual(Bytes(other.mac.Addr), Bytes(group->mac.Addr));
      }) != nullptr;
      if (!shared) {
        const EFI_STATUS status = mnp->Groups(mnp, false, &group->mac);
        if (EFI_ERROR(status) && status != EFI_NOT_FOUND) return EFI_DEVICE_ERROR;
      }
      if (group->reported_by_us && igmp_v1_querier_timer == 0) {
        Ignore(SendIgmpMessage(kAllRoutersGroup, kIgmpLeaveGroup, group->address));
      }
      Box<IgmpGroup>::Adopt(group).Reset();
    }
    return {};
  };
  const auto remove_at = [&](size_t index) {
    std::copy(child.groups + index + 1, child.groups + child.group_count, child.groups + index);
    if (--child.group_count == 0) PoolRelease(std::exchange(child.groups, nullptr));
  };
  if (address == nullptr) {
    while (child.group_count != 0) {
      TRY(leave_one(child.groups[child.group_count - 1]));
      remove_at(child.group_count - 1);
    }
    return {};
  }
  const auto found = has(*address);
  if (found == joined.end()) return EFI_NOT_FOUND;
  TRY(leave_one(*found));
  remove_at(static_cast<size_t>(found - joined.begin()));
  return {};
}

}  // namespace lumvo::network::ipv4
