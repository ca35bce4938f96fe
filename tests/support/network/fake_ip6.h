// An IPv6 layer played by the test, under the drivers that stand on it (UDP, DHCPv6, DNS, TCP): a controller with the
// IPv6 service binding and settings protocol, whose children hand every datagram they send to the test and receive
// what the test puts on the wire. Children filter as the real layer does: by next header, by their address (:: hears
// every address of the interface), by the groups they joined, and not by the remote they were given, which is the
// upper layer's to check; ICMPv6 errors go to those that accept them. A child at :: sends from the link-local address
// within the link and from the first other address beyond it. The mode data lists the addresses in pool memory that
// the caller frees, as the real layer does.
//
//   FakeIp6 ip({.addresses = {kLinkLocal, kGlobal}});
//   ip.Connect();
//   ip.Deliver({.source = peer, .destination = kGlobal, .payload = bytes});
//   EXPECT_EQ(ip.sent.front().next_header, 17);
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/net/ip_headers.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/network/fake_ip_layer.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/ip6_config.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {

inline bool SameAddress(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return std::ranges::equal(first.Addr, second.Addr);
}

struct FakeIp6Options {
  std::vector<EFI_IPv6_ADDRESS> addresses;    // Of the interface, usable; none while it has none.
  std::vector<EFI_IPv6_ADDRESS> dns_servers;  // The settings' DnsServer item.
  bool media_present = true;
  uint32_t max_packet_size =
      1280 - 40;  // The largest payload of a datagram on the smallest link, as the mode gives it.
};

struct FakeIp6Datagram {
  EFI_IPv6_ADDRESS source{}, destination{};
  uint8_t next_header = kIpProtocolUdp;
  std::vector<uint8_t> payload;
  EFI_STATUS status = EFI_SUCCESS;  // EFI_ICMP_ERROR for an error, whose payload is the ICMPv6 message.
  uint8_t hop_limit = 64;
};

class FakeIp6
    : public FakeIpLayer<FakeIp6, FakeIp6Datagram, EFI_IP6_PROTOCOL, EFI_IP6_CONFIG_DATA, EFI_IP6_COMPLETION_TOKEN,
                         EFI_IP6_RECEIVE_DATA, EFI_IP6_FRAGMENT_DATA, EFI_IP6_HEADER, EFI_IPv6_ADDRESS> {
 public:
  using Options = FakeIp6Options;
  using Datagram = FakeIp6Datagram;

  explicit FakeIp6(Options options = {}) : options_(std::move(options)) {
    settings_ = {nullptr, &FakeIp6::GetData, nullptr, nullptr};
    controller_ = Must(InstallForGood(nullptr, {ProtocolInterface(EFI_IP6_PROTOCOL::kServiceBindingGuid, &binding_),
                                                ProtocolInterface(EFI_IP6_CONFIG_PROTOCOL::kGuid, &settings_)}));
  }

  void SetAddresses(std::vector<EFI_IPv6_ADDRESS> addresses) { options_.addresses = std::move(addresses); }
  void SetDnsServers(std::vector<EFI_IPv6_ADDRESS> servers) { options_.dns_servers = std::move(servers); }

  std::vector<Datagram> sent;

  bool Holds(const EFI_IPv6_ADDRESS& address) const {
    return std::ranges::any_of(options_.addresses, [&](const auto& held) { return SameAddress(held, address); });
  }
  // The source that a child at :: sends from.
  std::optional<EFI_IPv6_ADDRESS> SourceFor(const EFI_IPv6_ADDRESS& destination) const {
    const bool within_link =
        IsIpv6AddressLinkLocal(destination) || (IsIpv6Multicast(destination) && (destination.Addr[1] & 0x0F) <= 2);
    for (const EFI_IPv6_ADDRESS& address : options_.addresses) {
      if (IsIpv6AddressLinkLocal(address) == within_link) return address;
    }
    return std::nullopt;
  }

 private:
  friend FakeIpLayer;

  static EFI_IP6_PROTOCOL Table() {
    return {&FakeIp6::GetModeData, &FakeIp6::Configure, &FakeIp6::Groups, nullptr,       nullptr,
            &FakeIp6::Transmit,    &FakeIp6::Receive,   &FakeIp6::Cancel, &FakeIp6::Poll};
  }

  bool Accepts(const Child& child, const Datagram& datagram) const {
    if (!child.configuration) return false;
    const EFI_IP6_CONFIG_DATA& config = *child.configuration;
    const bool error = datagram.status == EFI_ICMP_ERROR;
    if (error ? config.AcceptIcmpErrors == 0 : config.DefaultProtocol != datagram.next_header) return false;
    if (config.AcceptPromiscuous != 0) return true;
    const EFI_IPv6_ADDRESS& to = datagram.destination;
    if (IsIpv6Multicast(to))
      return std::ranges::any_of(child.groups, [&](const auto& group) { return SameAddress(group, to); });
    return IsIpv6AddressZero(config.StationAddress) ? Holds(to) : SameAddress(config.StationAddress, to);
  }

  void FillReceive(Received& received, const Datagram& datagram) {
    received.header = {
        .TrafficClassH = 0,
        .Version = 6,
        .FlowLabelH = 0,
        .TrafficClassL = 0,
        .FlowLabelL = 0,
        .PayloadLength = std::byteswap(static_cast<uint16_t>(datagram.payload.size())),
        .NextHeader = datagram.status == EFI_ICMP_ERROR ? uint8_t{kIpProtocolIcmpv6} : datagram.next_header,
        .HopLimit = 64,
        .SourceAddress = datagram.source,
        .DestinationAddress = datagram.destination};
    received.data = {.TimeStamp = {}, .HeaderLength = sizeof(EFI_IP6_HEADER)};
  }

  static constexpr uint8_t kPrefixLength = 64;  // Of every address.

  // The address list is the caller's to free, as the real layer's is.
  static EFI_STATUS GetModeData(EFI_IP6_PROTOCOL* self, EFI_IP6_MODE_DATA* mode, EFI_MANAGED_NETWORK_CONFIG_DATA*,
                                EFI_SIMPLE_NETWORK_MODE* network) {
    Child& child = ChildOf(self);
    const Options& options = child.ip->options_;
    if (mode != nullptr) {
      *mode = {};
      mode->IsStarted = child.configuration.has_value();
      mode->MaxPacketSize = options.max_packet_size;
      if (child.configuration) mode->ConfigData = *child.configuration;
      mode->IsConfigured = child.configuration.has_value() && !options.addresses.empty();
      mode->AddressCount = static_cast<uint32_t>(options.addresses.size());
      if (!options.addresses.empty()) {
        auto* list = static_cast<EFI_IP6_ADDRESS_INFO*>(
            PoolAllocZeroed(options.addresses.size() * sizeof(EFI_IP6_ADDRESS_INFO)));
        for (size_t index = 0; index < options.addresses.size(); ++index)
          list[index] = {options.addresses[index], kPrefixLength};
        mode->AddressList = list;
      }
    }
    if (network != nullptr) {
      *network = {.HwAddressSize = 6, .MediaPresentSupported = true, .MediaPresent = options.media_present};
      constexpr uint8_t kMac[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
      std::ranges::copy(kMac, network->CurrentAddress.Addr);
    }
    return EFI_SUCCESS;
  }

  static EFI_STATUS Configure(EFI_IP6_PROTOCOL* self, const EFI_IP6_CONFIG_DATA* config) {
    Child& child = ChildOf(self);
    if (config == nullptr) return Unconfigure(child);
    child.configuration = *config;
    const bool usable = IsIpv6AddressZero(config->StationAddress) ? !child.ip->options_.addresses.empty()
                                                                  : child.ip->Holds(config->StationAddress);
    return usable ? EFI_SUCCESS : EFI_NO_MAPPING;
  }

  static EFI_STATUS Transmit(EFI_IP6_PROTOCOL* self, EFI_IP6_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    if (!child.configuration) return EFI_NOT_STARTED;
    const EFI_IP6_TRANSMIT_DATA& data = *token->Packet.TxData;
    const EFI_IP6_CONFIG_DATA& config = *child.configuration;
    // As the IPv6 layer has it: a child configured with a destination sends only there, and names none itself.
    const bool configured_destination = !IsIpv6AddressZero(config.DestinationAddress);
    if (configured_destination == !IsIpv6AddressZero(data.DestinationAddress)) return EFI_INVALID_PARAMETER;
    const EFI_IPv6_ADDRESS destination = configured_destination ? config.DestinationAddress : data.DestinationAddress;
    std::optional<EFI_IPv6_ADDRESS> source = config.StationAddress;
    if (IsIpv6AddressZero(config.StationAddress)) source = child.ip->SourceFor(destination);
    if (!source) return EFI_NO_MAPPING;
    Datagram datagram{
        .source = *source, .destination = destination, .next_header = data.NextHeader, .hop_limit = config.HopLimit};
    if (const EFI_IP6_OVERRIDE_DATA* override = data.OverrideData) {
      datagram.next_header = override->Protocol;
      datagram.hop_limit = override->HopLimit;
    }
    datagram.payload = Gather({data.FragmentTable, data.FragmentCount});
    EXPECT_EQ(datagram.payload.size(), data.DataLength);
    child.ip->sent.push_back(std::move(datagram));
    token->Status = EFI_SUCCESS;
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS GetData(EFI_IP6_CONFIG_PROTOCOL*, EFI_IP6_CONFIG_DATA_TYPE type, size_t* size, void* data) {
    if (type != Ip6ConfigDataTypeDnsServer) return EFI_UNSUPPORTED;
    return CopyServers(current_->options_.dns_servers, size, data);
  }

  Options options_;
  EFI_IP6_CONFIG_PROTOCOL settings_{};
};

}  // namespace lumvo::tests
