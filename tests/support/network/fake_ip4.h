// An IPv4 layer played by the test, under the drivers that stand on it: a controller with the IPv4 service binding
// and settings protocol, whose children hand every datagram they send to the test and receive what the test puts on
// the wire. Children filter as the real layer does for a UDP child: by protocol, by their address (0.0.0.0 hears all),
// by broadcast; ICMP errors go to those that accept them. A received datagram arrives in two fragments, so that
// readers must gather across them, and the test can tell which were given back.
//
//   FakeIp4 ip({.address = 0xC0000205});
//   ip.Connect();
//   ip.Deliver({.source = peer, .destination = ours, .payload = bytes});
//   EXPECT_EQ(ip.sent.front().protocol, 17);
#pragma once

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "base/net/address.h"
#include "base/net/ip_headers.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/network/fake_ip_layer.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {

struct FakeIp4Options {
  uint32_t address = 0;  // Of the default interface, host order; 0 while it has none.
  uint32_t mask = 0xFFFFFF00;
  std::vector<uint32_t> dns_servers;  // The settings' DnsServer item.
  bool media_present = true;
  uint32_t max_packet_size = 1480;  // The largest payload of a datagram, as the mode data gives it.
};

struct FakeIp4Datagram {
  uint32_t source = 0, destination = 0;  // Host order.
  uint8_t protocol = kIpProtocolUdp;
  std::vector<uint8_t> payload;
  EFI_STATUS status = EFI_SUCCESS;  // EFI_ICMP_ERROR for an error, whose payload is the ICMP message.
  uint8_t time_to_live = 64;
  std::optional<uint32_t> gateway;
};

class FakeIp4
    : public FakeIpLayer<FakeIp4, FakeIp4Datagram, EFI_IP4_PROTOCOL, EFI_IP4_CONFIG_DATA, EFI_IP4_COMPLETION_TOKEN,
                         EFI_IP4_RECEIVE_DATA, EFI_IP4_FRAGMENT_DATA, EFI_IP4_HEADER, EFI_IPv4_ADDRESS> {
 public:
  using Options = FakeIp4Options;
  using Datagram = FakeIp4Datagram;

  explicit FakeIp4(Options options = {}) : options_(std::move(options)) {
    settings_ = {nullptr, &FakeIp4::GetData, nullptr, nullptr};
    controller_ = Must(InstallForGood(nullptr, {ProtocolInterface(EFI_IP4_PROTOCOL::kServiceBindingGuid, &binding_),
                                                ProtocolInterface(EFI_IP4_CONFIG2_PROTOCOL::kGuid, &settings_)}));
  }

  void SetAddress(uint32_t address) { options_.address = address; }
  void SetDnsServers(std::vector<uint32_t> servers) { options_.dns_servers = std::move(servers); }
  void SetMedia(bool present) { options_.media_present = present; }

  // What the children sent, oldest first; the test takes them.
  std::vector<Datagram> sent;

 private:
  friend FakeIpLayer;

  static EFI_IP4_PROTOCOL Table() {
    return {&FakeIp4::GetModeData, &FakeIp4::Configure, &FakeIp4::Groups, &FakeIp4::Routes,
            &FakeIp4::Transmit,    &FakeIp4::Receive,   &FakeIp4::Cancel, &FakeIp4::Poll};
  }

  static uint32_t StationOf(const Child& child) {
    const EFI_IP4_CONFIG_DATA& config = *child.configuration;
    return config.UseDefaultAddress != 0 ? child.ip->options_.address : Ipv4ToHost(config.StationAddress);
  }

  bool Accepts(const Child& child, const Datagram& datagram) const {
    if (!child.configuration) return false;
    const EFI_IP4_CONFIG_DATA& config = *child.configuration;
    const bool error = datagram.status == EFI_ICMP_ERROR;
    if (error ? config.AcceptIcmpErrors == 0 : config.DefaultProtocol != datagram.protocol) return false;
    const uint32_t station = StationOf(child);
    if (config.AcceptPromiscuous != 0 || station == 0 || datagram.destination == station) return true;
    if (datagram.destination == kIpv4Broadcast || datagram.destination == (station | ~options_.mask))
      return config.AcceptBroadcast != 0;
    return IsIpv4Multicast(datagram.destination) && std::ranges::any_of(child.groups, [&](const auto& group) {
             return Ipv4ToHost(group) == datagram.destination;
           });
  }

  void FillReceive(Received& received, const Datagram& datagram) {
    received.header = {.HeaderLength = 5,
                       .Version = 4,
                       .TypeOfService = 0,
                       .TotalLength = std::byteswap(static_cast<uint16_t>(20 + datagram.payload.size())),
                       .Identification = 0,
                       .Fragmentation = 0,
                       .TimeToLive = 64,
                       .Protocol = datagram.status == EFI_ICMP_ERROR ? uint8_t{kIpProtocolIcmp} : datagram.protocol,
                       .Checksum = 0,
                       .SourceAddress = Ipv4ToNetwork(datagram.source),
                       .DestinationAddress = Ipv4ToNetwork(datagram.destination)};
    received.data = {.TimeStamp = {}, .HeaderLength = 20, .OptionsLength = 0, .Options = nullptr};
  }

  static EFI_STATUS GetModeData(EFI_IP4_PROTOCOL* self, EFI_IP4_MODE_DATA* mode, EFI_MANAGED_NETWORK_CONFIG_DATA*,
                                EFI_SIMPLE_NETWORK_MODE* network) {
    Child& child = ChildOf(self);
    if (mode != nullptr) {
      *mode = {};
      mode->MaxPacketSize = child.ip->options_.max_packet_size;
      mode->IsStarted = child.configuration.has_value();
      if (child.configuration) {
        mode->ConfigData = *child.configuration;
        mode->ConfigData.StationAddress = Ipv4ToNetwork(StationOf(child));
        mode->IsConfigured = child.configuration->UseDefaultAddress == 0 || child.ip->options_.address != 0;
      }
    }
    if (network != nullptr)
      *network = {.MediaPresentSupported = true, .MediaPresent = child.ip->options_.media_present};
    return EFI_SUCCESS;
  }

  static EFI_STATUS Configure(EFI_IP4_PROTOCOL* self, const EFI_IP4_CONFIG_DATA* config) {
    Child& child = ChildOf(self);
    if (config == nullptr) return Unconfigure(child);
    if (config->UseDefaultAddress == 0 &&
        !IsValidIp4Station(Ipv4ToHost(config->StationAddress), Ipv4ToHost(config->SubnetMask)))
      return EFI_INVALID_PARAMETER;
    child.configuration = *config;
    return config->UseDefaultAddress != 0 && child.ip->options_.address == 0 ? EFI_NO_MAPPING : EFI_SUCCESS;
  }

  static EFI_STATUS Routes(EFI_IP4_PROTOCOL*, BOOLEAN, const EFI_IPv4_ADDRESS*, const EFI_IPv4_ADDRESS*,
                           const EFI_IPv4_ADDRESS*) {
    return EFI_SUCCESS;
  }

  static EFI_STATUS Transmit(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    if (!child.configuration) return EFI_NOT_STARTED;
    const EFI_IP4_TRANSMIT_DATA& data = *token->Packet.TxData;
    Datagram datagram{.source = StationOf(child),
                      .destination = Ipv4ToHost(data.DestinationAddress),
                      .protocol = child.configuration->DefaultProtocol,
                      .time_to_live = child.configuration->TimeToLive};
    if (const EFI_IP4_OVERRIDE_DATA* override = data.OverrideData) {
      datagram.source = Ipv4ToHost(override->SourceAddress);
      datagram.protocol = override->Protocol;
      datagram.time_to_live = override->TimeToLive;
      if (Ipv4ToHost(override->GatewayAddress) != 0) datagram.gateway = Ipv4ToHost(override->GatewayAddress);
    }
    datagram.payload = Gather({data.FragmentTable, data.FragmentCount});
    EXPECT_EQ(datagram.payload.size(), data.TotalDataLength);
    child.ip->sent.push_back(std::move(datagram));
    token->Status = EFI_SUCCESS;
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS GetData(EFI_IP4_CONFIG2_PROTOCOL*, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data) {
    if (type != Ip4Config2DataTypeDnsServer) return EFI_UNSUPPORTED;
    std::vector<EFI_IPv4_ADDRESS> servers;
    for (const uint32_t server : current_->options_.dns_servers) servers.push_back(Ipv4ToNetwork(server));
    return CopyServers(servers, size, data);
  }

  Options options_;
  EFI_IP4_CONFIG2_PROTOCOL settings_{};
};

}  // namespace lumvo::tests
