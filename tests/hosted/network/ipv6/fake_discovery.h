// The discovery side of the IPv6 service played by the test: the link-local address is usable at once, neighbours
// resolve from a table the test fills (frames to others wait), and groups are a set that the link's filter follows.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "network/ipv6/service.h"
#include "tests/support/check.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::tests {

inline constexpr EFI_IPv6_ADDRESS kOurLinkLocal{
    {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0x00, 0xFF, 0xFE, 0x12, 0x34, 0x56}};

class FakeDiscovery final : public network::ipv6::Ipv6Discovery {
 public:
  using Service = network::ipv6::Ipv6ServiceRecord;
  using Interface = network::ipv6::Ipv6InterfaceRecord;
  using Frame = network::ipv6::Ipv6LinkSendToken;

  explicit FakeDiscovery(Service& service) : service_(service) { last = this; }
  ~FakeDiscovery() override {
    if (last == this) last = nullptr;
  }

  static Result<Box<network::ipv6::Ipv6Discovery>> Make(Service& service) {
    return Box<network::ipv6::Ipv6Discovery>(TRY(MakeBox<FakeDiscovery>(service)));
  }
  // The one the last service made, while it lives.
  static inline FakeDiscovery* last = nullptr;

  Result<void> StartDiscovery(Interface& /*interface*/) override {
    service_.link_local_address = kOurLinkLocal;
    service_.link_local_usable = true;
    return {};
  }
  Result<void> ApplyStoredSettings() override { return {}; }
  void StopDiscovery() override {
    for (const auto& [address, frames] : waiting) {
      for (Frame* frame : frames) Service::CompleteIp6Frame(*frame, EFI_ABORTED);
    }
    waiting.clear();
  }
  Result<void> DestroyDhcpChild() override { return {}; }
  ProtocolInterface SettingsProtocol() override { return {EFI_IP6_CONFIG_PROTOCOL::kGuid, &settings_}; }

  void TakeNeighborMessage(const network::ipv6::Ipv6ReceivedMessage& message) override {
    neighbor_messages.push_back(message.message[0]);
  }
  void TakeMldMessage(const network::ipv6::Ipv6ReceivedMessage& message) override {
    mld_messages.push_back(message.message[0]);
  }

  Result<std::optional<EFI_MAC_ADDRESS>> ResolveNextHop(Interface& /*interface*/, const EFI_IPv6_ADDRESS& next_hop,
                                                        Frame& frame) override {
    const auto known = neighbours.find(Key(next_hop));
    if (known != neighbours.end()) return known->second;
    waiting[Key(next_hop)].push_back(&frame);
    return std::nullopt;
  }
  void AbortWaitingFrames(Interface& /*interface*/, EFI_STATUS status, network::ipv6::Ipv6FrameMatch match,
                          const void* context) override {
    for (auto& [address, frames] : waiting) {
      std::erase_if(frames, [&](Frame* frame) {
        if (match != nullptr && !match(*frame, context)) return false;
        Service::CompleteIp6Frame(*frame, status);
        return true;
      });
    }
  }
  bool HasNeighbor(const EFI_IPv6_ADDRESS& address) const override { return neighbours.contains(Key(address)); }
  void VisitNeighbors(FunctionView<void(const network::ipv6::Ipv6NeighborView&)> visit) const override {
    for (const auto& [address, mac] : neighbours) {
      network::ipv6::Ipv6NeighborView view{.link_address = mac, .state = network::ipv6::Ipv6NeighborState::kReachable};
      std::ranges::copy(address, view.address.Addr);
      visit(view);
    }
  }
  EFI_STATUS ChangeNeighbor(bool remove, const EFI_IPv6_ADDRESS& target, const EFI_MAC_ADDRESS* link_address,
                            uint64_t /*timeout*/, bool /*override*/) override {
    if (remove) return neighbours.erase(Key(target)) != 0 ? EFI_SUCCESS : EFI_NOT_FOUND;
    if (link_address == nullptr) return EFI_NOT_FOUND;
    neighbours[Key(target)] = *link_address;
    return EFI_SUCCESS;
  }

  Result<void> JoinIp6Group(Interface* /*interface*/, const EFI_IPv6_ADDRESS& group) override {
    TRY(service_.ChangeLinkGroup(group, true));
    groups.insert(Key(group));
    return {};
  }
  Result<void> LeaveIp6Group(const EFI_IPv6_ADDRESS& group) override {
    if (groups.erase(Key(group)) == 0) return EFI_NOT_FOUND;
    return service_.ChangeLinkGroup(group, false);
  }
  bool IsGroupJoined(const EFI_IPv6_ADDRESS& group) const override { return groups.contains(Key(group)); }
  void RemoveIp6Addresses(Interface& /*interface*/, const EFI_IPv6_ADDRESS* /*prefix*/,
                          uint8_t /*prefix_length*/) override {}
  void TickNeighborDiscovery() override {}
  void TickSecond() override {}

  // An address of the default interface with an on-link prefix of its length, as an advertisement would leave.
  void AddOnLinkAddress(const EFI_IPv6_ADDRESS& address, uint8_t prefix_length) {
    auto info = Must(MakeBox<network::ipv6::Ipv6AddressInfo>());
    info->address = address;
    info->prefix_length = prefix_length;
    service_.default_interface->addresses.PushBack(*info.Release());
    ++service_.default_interface->address_count;
    service_.default_interface->configured = true;
    EXPECT_NE(
        service_.CreateIp6PrefixEntry(network::ipv6::Ipv6PrefixKind::kOnLink, network::ipv6::kIpv6InfiniteLifetime,
                                      network::ipv6::kIpv6InfiniteLifetime, prefix_length, address),
        nullptr);
  }

  // Sends what waits for the address to it.
  void Resolve(const EFI_IPv6_ADDRESS& address, const EFI_MAC_ADDRESS& mac) {
    neighbours[Key(address)] = mac;
    for (Frame* frame : std::exchange(waiting[Key(address)], {})) service_.TransmitIp6Frame(*frame, mac);
  }

  using Key16 = std::array<uint8_t, 16>;
  static Key16 Key(const EFI_IPv6_ADDRESS& address) {
    Key16 key;
    std::ranges::copy(address.Addr, key.begin());
    return key;
  }

  std::map<Key16, EFI_MAC_ADDRESS> neighbours;
  std::map<Key16, std::vector<Frame*>> waiting;
  std::set<Key16> groups;
  std::vector<uint8_t> neighbor_messages;
  std::vector<uint8_t> mld_messages;

 private:
  Service& service_;
  EFI_IP6_CONFIG_PROTOCOL settings_{};
};

}  // namespace lumvo::tests
