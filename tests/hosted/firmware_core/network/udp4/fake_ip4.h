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
#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "base/net/udp_header.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {

// Standing outside FakeIp4, its default member initializers are complete when the constructor's
// default argument needs them. As a nested struct they would not be, because the enclosing class
// is still being defined there.
struct FakeIp4Options {
  uint32_t address = 0;  // Of the default interface, host order; 0 while it has none.
  uint32_t mask = 0xFFFFFF00;
  std::vector<uint32_t> dns_servers;  // The settings' DnsServer item.
  bool media_present = true;
  uint32_t max_packet_size = 1480;  // The largest payload of a datagram, as the mode data gives it.
};

class FakeIp4 {
 public:
  using Options = FakeIp4Options;

  // Serves both directions: Transmit fills one for the sent list, and the test builds one for
  // Deliver.
  struct Datagram {
    uint32_t source = 0, destination = 0;  // Host order.
    uint8_t protocol = kIpProtocolUdp;
    std::vector<uint8_t> payload;
    EFI_STATUS status = EFI_SUCCESS;  // EFI_ICMP_ERROR for an error, whose payload is the ICMP message.
    uint8_t time_to_live = 64;
    std::optional<uint32_t> gateway;
  };

  // The protocol member is the very interface installed on the child's handle, and ChildOf
  // computes the child back from its address. A Child must therefore not move while it is
  // installed, which is why children_ holds pointers.
  struct Child {
    FakeIp4* ip;
    EFI_IP4_PROTOCOL protocol;
    EFI_HANDLE handle = nullptr;
    std::optional<EFI_IP4_CONFIG_DATA> configuration;
    // Oldest first. The tokens belong to the callers, who must keep them alive until they are
    // signalled.
    std::list<EFI_IP4_COMPLETION_TOKEN*> receives;
    std::vector<uint32_t> groups;
    EFI_IP4_MODE_DATA mode{};
  };

  // Of the settings protocol only GetData is provided and the other entries are null, so a driver
  // on this layer may read settings but not set them or register for changes.
  explicit FakeIp4(Options options = {}) : options_(std::move(options)) {
    binding_ = {&FakeIp4::CreateChild, &FakeIp4::DestroyChild};
    settings_ = {nullptr, &FakeIp4::GetData, nullptr, nullptr};
    // Set before the install, so the static callbacks already find this object if the install
    // leads to a call. There is one such pointer for all objects, so a test should have one
    // FakeIp4 alive at a time.
    current_ = this;
    controller_ = Must(InstallForGood(nullptr, {ProtocolInterface(EFI_IP4_PROTOCOL::kServiceBindingGuid, &binding_),
                                                ProtocolInterface(EFI_IP4_CONFIG2_PROTOCOL::kGuid, &settings_)}));
  }
  ~FakeIp4() { current_ = nullptr; }

  EFI_HANDLE Controller() const { return controller_; }
  void Connect() const { EXPECT_OK(BootServices().ConnectController(controller_, nullptr, nullptr, true)); }
  // Takes effect at once for children on the default address, since StationOf reads the option on
  // each call. No event tells them of the change.
  void SetAddress(uint32_t address) { options_.address = address; }
  void SetDnsServers(std::vector<uint32_t> servers) { options_.dns_servers = std::move(servers); }
  void SetMedia(bool present) { options_.media_present = present; }

  // Hands the datagram to every child that would take it; gives how many did.
  size_t Deliver(const Datagram& datagram) {
    size_t taken = 0;
    // A delivery may make and remove children.
    std::vector<Child*> present;
    // Children made by a notification during this loop are not in the copy and do not see this
    // datagram.
    for (const std::unique_ptr<Child>& child : children_) present.push_back(child.get());
    for (Child* child : present) {
      // The pointer is only compared until it is found in children_, so a child that an earlier
      // notification removed is never read.
      const bool still_there = std::ranges::any_of(children_, [&](const auto& each) { return each.get() == child; });
      if (!still_there || !Accepts(*child, datagram)) continue;
      // Counted before the queue is looked at: the result says how many children accept the
      // datagram, even if none had a receive waiting.
      ++taken;
      if (child->receives.empty()) continue;  // The real layer keeps it a while; here it is lost.
      EFI_IP4_COMPLETION_TOKEN* token = child->receives.front();
      // The token leaves the queue before it is signalled, because the notification may pass the
      // same token to Receive again.
      child->receives.pop_front();
      token->Status = datagram.status;
      // Each child gets a record of its own with its own recycle event, so a datagram received by
      // two children raises Outstanding() by two.
      token->Packet.RxData = MakeReceiveData(datagram);
      EXPECT_OK(BootServices().SignalEvent(token->Event));
    }
    return taken;
  }

  // What the children sent, oldest first; the test takes them.
  std::vector<Datagram> sent;
  size_t ChildCount() const { return children_.size(); }
  size_t Outstanding() const { return outstanding_; }  // Received records not yet given back.
  const std::list<std::unique_ptr<Child>>& Children() const { return children_; }

 private:
  // One allocation behind each received datagram. The fragments point into payload and the data
  // points to header, so the whole record must live until the driver signals the recycle event.
  // second_fragment must directly follow data, whose table is declared with one entry.
  struct Received {
    EFI_IP4_RECEIVE_DATA data;
    EFI_IP4_FRAGMENT_DATA second_fragment;
    EFI_IP4_HEADER header;
    std::vector<uint8_t> payload;
    FakeIp4* ip;
  };

  // The child must be configured, as the optional is read without a check. The result is in host
  // order, and 0 for a child on the default address while the layer has none.
  static uint32_t StationOf(const Child& child) {
    const EFI_IP4_CONFIG_DATA& config = *child.configuration;
    return config.UseDefaultAddress != 0 ? child.ip->options_.address : Ipv4ToHost(config.StationAddress);
  }

  bool Accepts(const Child& child, const Datagram& datagram) const {
    if (!child.configuration) return false;
    const EFI_IP4_CONFIG_DATA& config = *child.configuration;
    const bool error = datagram.status == EFI_ICMP_ERROR;
    // An ICMP error is matched by the child's wish for errors and not by protocol; other datagrams
    // must carry the child's protocol. Either kind must still pass the address checks below.
    if (error ? config.AcceptIcmpErrors == 0 : config.DefaultProtocol != datagram.protocol) return false;
    const uint32_t station = StationOf(child);
    if (config.AcceptPromiscuous != 0 || station == 0 || datagram.destination == station) return true;
    // With station 0xC0000205 and mask 0xFFFFFF00 the subnet's broadcast is 0xC00002FF. It is
    // treated like 255.255.255.255.
    if (datagram.destination == kIpv4Broadcast || datagram.destination == (station | ~options_.mask))
      return config.AcceptBroadcast != 0;
    // A multicast datagram reaches only a child that joined its group through Groups.
    return IsIpv4Multicast(datagram.destination) &&
           std::ranges::find(child.groups, datagram.destination) != child.groups.end();
  }

  // The record is freed by the recycle event's notification, not by the caller. A driver that
  // never signals it leaves Outstanding() above zero, which a test can check.
  EFI_IP4_RECEIVE_DATA* MakeReceiveData(const Datagram& datagram) {
    auto* received = new Received{};
    received->ip = this;
    received->payload = datagram.payload;
    // The header is in network order, unlike Datagram. For 8 bytes of payload the total length is
    // 28, 0x001C, stored as 0x1C00 on a little-endian machine. Its 5 words match the HeaderLength
    // of 20 given below.
    received->header = {.HeaderLength = 5,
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
    // 20 bytes split into 11 and 9, and 3 into 2 and 1. One or two bytes stay whole, and an empty
    // payload gives a single fragment of length 0, so two fragments appear from 3 bytes up.
    const auto half = static_cast<uint32_t>(received->payload.size() / 2 + 1);
    const auto first = std::min<uint32_t>(half, static_cast<uint32_t>(received->payload.size()));
    EFI_EVENT recycle = nullptr;
    EXPECT_OK(BootServices().CreateEvent(
        EVT_NOTIFY_SIGNAL, TPL_NOTIFY,
        [](EFI_EVENT event, void* context) {
          // The count and the event are dealt with before the delete, since the count is reached
          // through the record. After the signal the driver must not touch the data, header or
          // fragments again.
          auto* done = static_cast<Received*>(context);
          --done->ip->outstanding_;
          EXPECT_OK(BootServices().CloseEvent(event));
          delete done;
        },
        received, &recycle));
    received->data = {.TimeStamp = {},
                      .RecycleSignal = recycle,
                      .HeaderLength = 20,
                      .Header = &received->header,
                      .OptionsLength = 0,
                      .Options = nullptr,
                      .DataLength = static_cast<uint32_t>(received->payload.size()),
                      .FragmentCount = received->payload.size() > first ? 2U : 1U,
                      .FragmentTable = {{first, received->payload.data()}}};
    // The second entry lies right behind the record, where a table of two would have it.
    received->second_fragment = {static_cast<uint32_t>(received->payload.size() - first),
                                 received->payload.data() + first};
    static_assert(offsetof(Received, second_fragment) == sizeof(EFI_IP4_RECEIVE_DATA));
    ++outstanding_;
    return &received->data;
  }

  // Steps back from the embedded protocol to the Child around it, so it may be given only an
  // interface that CreateChild installed.
  static Child& ChildOf(EFI_IP4_PROTOCOL* protocol) {
    return *reinterpret_cast<Child*>(reinterpret_cast<uint8_t*>(protocol) - offsetof(Child, protocol));
  }

  // With a null *handle the install makes a new handle; otherwise the protocol is added to the
  // given one. The child joins children_ only after that succeeds, so a failure frees it and
  // leaves no trace.
  static EFI_STATUS CreateChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE* handle) {
    auto child = std::make_unique<Child>();
    child->ip = current_;
    // Listed in the order of the protocol's function pointers.
    child->protocol = {&FakeIp4::GetModeData, &FakeIp4::Configure, &FakeIp4::Groups, &FakeIp4::Routes,
                       &FakeIp4::Transmit,    &FakeIp4::Receive,   &FakeIp4::Cancel, &FakeIp4::Poll};
    const EFI_STATUS status = BootServices().InstallProtocolInterface(handle, &EFI_IP4_PROTOCOL::kGuid,
                                                                      EFI_NATIVE_INTERFACE, &child->protocol);
    if (EFI_ERROR(status)) return status;
    // Read after the install, which may have just written the new handle.
    child->handle = *handle;
    current_->children_.push_back(std::move(child));
    return EFI_SUCCESS;
  }

  static EFI_STATUS DestroyChild(EFI_SERVICE_BINDING_PROTOCOL*, EFI_HANDLE handle) {
    auto& children = current_->children_;
    const auto found = std::ranges::find_if(children, [&](const auto& child) { return child->handle == handle; });
    if (found == children.end()) return EFI_UNSUPPORTED;
    // The uninstall comes first because it can be refused while the protocol is in use. The child
    // then stays whole, with its receives still queued.
    const EFI_STATUS status =
        BootServices().UninstallProtocolInterface(handle, &EFI_IP4_PROTOCOL::kGuid, &(*found)->protocol);
    if (EFI_ERROR(status)) return status;
    // Waiting receives complete with EFI_ABORTED while the child still exists, so no caller is
    // left waiting on a token that nobody holds.
    Abort(**found);
    children.erase(found);
    return EFI_SUCCESS;
  }

  static void Abort(Child& child) {
    // The queue is emptied before the first signal, so a receive queued by a notification goes to
    // the new list and does not disturb this loop.
    for (EFI_IP4_COMPLETION_TOKEN* token : std::exchange(child.receives, {})) {
      token->Status = EFI_ABORTED;
      EXPECT_OK(BootServices().SignalEvent(token->Event));
    }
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
        // Gives the address in effect, not the one in the configuration, so a child on the default
        // address learns which one it has.
        mode->ConfigData.StationAddress = Ipv4ToNetwork(StationOf(child));
        // A child on the default address while the layer has none is started but not configured.
        // It becomes configured as soon as SetAddress gives one.
        mode->IsConfigured = child.configuration->UseDefaultAddress == 0 || child.ip->options_.address != 0;
      }
    }
    // Support is reported as true in both cases, so a reader can rely on MediaPresent when
    // SetMedia says the cable is out.
    if (network != nullptr)
      *network = {.MediaPresentSupported = true, .MediaPresent = child.ip->options_.media_present};
    return EFI_SUCCESS;
  }

  static EFI_STATUS Configure(EFI_IP4_PROTOCOL* self, const EFI_IP4_CONFIG_DATA* config) {
    Child& child = ChildOf(self);
    // A null configuration resets the child: its receives are aborted, and Transmit and Receive
    // answer EFI_NOT_STARTED until the next Configure.
    if (config == nullptr) {
      Abort(child);
      child.configuration.reset();
      return EFI_SUCCESS;
    }
    if (config->UseDefaultAddress == 0 &&
        !IsValidIp4Station(Ipv4ToHost(config->StationAddress), Ipv4ToHost(config->SubnetMask)))
      return EFI_INVALID_PARAMETER;
    child.configuration = *config;
    // Even with EFI_NO_MAPPING the configuration is kept, so the caller can queue receives and
    // wait for an address without configuring again.
    return config->UseDefaultAddress != 0 && child.ip->options_.address == 0 ? EFI_NO_MAPPING : EFI_SUCCESS;
  }

  static EFI_STATUS Groups(EFI_IP4_PROTOCOL* self, BOOLEAN join, const EFI_IPv4_ADDRESS* group) {
    Child& child = ChildOf(self);
    // A null group leaves all groups, whatever join says.
    if (group == nullptr) {
      child.groups.clear();
      return EFI_SUCCESS;
    }
    const uint32_t address = Ipv4ToHost(*group);
    const auto found = std::ranges::find(child.groups, address);
    if (join != 0) {
      if (found != child.groups.end()) return EFI_ALREADY_STARTED;
      child.groups.push_back(address);
    } else {
      if (found == child.groups.end()) return EFI_NOT_FOUND;
      child.groups.erase(found);
    }
    return EFI_SUCCESS;
  }

  // Routes are accepted and dropped; the gateway recorded for a sent datagram comes from its
  // override data alone.
  static EFI_STATUS Routes(EFI_IP4_PROTOCOL*, BOOLEAN, const EFI_IPv4_ADDRESS*, const EFI_IPv4_ADDRESS*,
                           const EFI_IPv4_ADDRESS*) {
    return EFI_SUCCESS;
  }

  // Completes within the call: the datagram is recorded and the token signalled before this
  // returns, so the caller's notification may already have run by then.
  static EFI_STATUS Transmit(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    if (!child.configuration) return EFI_NOT_STARTED;
    const EFI_IP4_TRANSMIT_DATA& data = *token->Packet.TxData;
    Datagram datagram{.source = StationOf(child),
                      .destination = Ipv4ToHost(data.DestinationAddress),
                      .protocol = child.configuration->DefaultProtocol,
                      .time_to_live = child.configuration->TimeToLive};
    // Override data replaces source, protocol and time to live together, even where a field is
    // zero. Only the gateway treats zero as not given.
    if (const EFI_IP4_OVERRIDE_DATA* override = data.OverrideData) {
      datagram.source = Ipv4ToHost(override->SourceAddress);
      datagram.protocol = override->Protocol;
      datagram.time_to_live = override->TimeToLive;
      if (Ipv4ToHost(override->GatewayAddress) != 0) datagram.gateway = Ipv4ToHost(override->GatewayAddress);
    }
    // Gathers the fragments into one payload, so tests compare whole datagrams however the driver
    // split them. The sum of the fragments must match the total the driver states.
    for (const EFI_IP4_FRAGMENT_DATA& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
      const auto* bytes = static_cast<const uint8_t*>(fragment.FragmentBuffer);
      datagram.payload.insert(datagram.payload.end(), bytes, bytes + fragment.FragmentLength);
    }
    EXPECT_EQ(datagram.payload.size(), data.TotalDataLength);
    // Recorded before the signal, so a notification that looks at sent finds the datagram there.
    child.ip->sent.push_back(std::move(datagram));
    token->Status = EFI_SUCCESS;
    return BootServices().SignalEvent(token->Event);
  }

  // Keeps the pointer only. It leaves the queue through Deliver, Cancel, or an abort by Configure
  // or DestroyChild.
  static EFI_STATUS Receive(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    if (!child.configuration) return EFI_NOT_STARTED;
    child.receives.push_back(token);
    return EFI_SUCCESS;
  }

  static EFI_STATUS Cancel(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token) {
    Child& child = ChildOf(self);
    // A null token cancels everything and succeeds even with an empty queue, while a named token
    // that is not waiting gives EFI_NOT_FOUND.
    if (token == nullptr) {
      Abort(child);
      return EFI_SUCCESS;
    }
    const auto found = std::ranges::find(child.receives, token);
    if (found == child.receives.end()) return EFI_NOT_FOUND;
    child.receives.erase(found);
    token->Status = EFI_ABORTED;
    return BootServices().SignalEvent(token->Event);
  }

  static EFI_STATUS Poll(EFI_IP4_PROTOCOL*) { return EFI_SUCCESS; }

  static EFI_STATUS GetData(EFI_IP4_CONFIG2_PROTOCOL*, EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data) {
    if (type != Ip4Config2DataTypeDnsServer) return EFI_UNSUPPORTED;
    const std::vector<uint32_t>& servers = current_->options_.dns_servers;
    // Having no servers is reported as a missing item, not as a list of length zero.
    if (servers.empty()) return EFI_NOT_FOUND;
    const size_t needed = servers.size() * sizeof(EFI_IPv4_ADDRESS);
    // Two servers need 8 bytes. A caller offering 4 gets EFI_BUFFER_TOO_SMALL and a size of 8, and
    // can call again. data is not touched before the size fits, so a first call may ask with size
    // 0.
    if (*size < needed) {
      *size = needed;
      return EFI_BUFFER_TOO_SMALL;
    }
    *size = needed;
    for (size_t index = 0; index < servers.size(); ++index)
      static_cast<EFI_IPv4_ADDRESS*>(data)[index] = Ipv4ToNetwork(servers[index]);
    return EFI_SUCCESS;
  }

  // CreateChild, DestroyChild and GetData find their object here, as they make no use of the
  // protocol pointer they are given. The child's own functions use ChildOf instead.
  static inline FakeIp4* current_ = nullptr;
  Options options_;
  EFI_SERVICE_BINDING_PROTOCOL binding_{};
  EFI_IP4_CONFIG2_PROTOCOL settings_{};
  EFI_HANDLE controller_ = nullptr;
  std::list<std::unique_ptr<Child>> children_;
  // Raised by MakeReceiveData and lowered by the recycle notification.
  size_t outstanding_ = 0;
};

// A UDP datagram as a peer sends it, with its checksum.
inline std::vector<uint8_t> MakeUdpDatagram(uint32_t source, uint16_t source_port, uint32_t destination,
                                            uint16_t destination_port, const std::vector<uint8_t>& payload) {
  // The length counts the 8-byte header, so 20 bytes of payload give 28. The payload may have at
  // most 65527 bytes for this to fit in 16 bits.
  UdpHeader header{.source_port = source_port,
                   .destination_port = destination_port,
                   .length = static_cast<uint16_t>(UdpHeader::kSize + payload.size())};
  // Needs the length set above, which goes into both the pseudo header and the UDP header. Source
  // and destination are in host order, and must be those given to Deliver for the checksum to
  // hold.
  header.checksum = header.ComputeChecksum(SumIpv4PseudoHeader(source, destination, kIpProtocolUdp, header.length),
                                           ChecksumBlock(payload));
  std::vector<uint8_t> bytes(UdpHeader::kSize);
  ByteWriter writer(bytes);
  EXPECT_OK(header.Write(writer));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

}  // namespace lumvo::tests
