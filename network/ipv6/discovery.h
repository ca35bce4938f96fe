// What the service asks of neighbor discovery, address autoconfiguration, multicast listener discovery and the
// settings protocol. The service calls these and nothing else of them; they reach the service through its public
// members (sending ICMPv6, the link's groups, the address lists, the route table, the prefix and router lists).
#pragma once

#include <optional>

#include "base/containers/function_view.h"
#include "base/memory/pool.h"
#include "base/net/ip_headers.h"
#include "base/services/protocol.h"
#include "network/ipv6/extension_headers.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::network::ipv6 {

class Ipv6ServiceRecord;
struct Ipv6InterfaceRecord;
struct Ipv6LinkSendToken;

// A received ICMPv6 message for discovery: its checksum is right and it is whole in message.
struct Ipv6ReceivedMessage {
  const Ipv6Header& header;  // Addresses as on the wire, the rest in host order.
  const Ipv6HeaderChain& chain;
  Bytes message;  // From the ICMPv6 type on.
  uint64_t link_flags = 0;
};

// The neighbor-cache states as EFI_IP6_PROTOCOL reports them.
enum class Ipv6NeighborState : uint32_t { kIncomplete, kReachable, kStale, kDelay, kProbe };

struct Ipv6NeighborView {
  EFI_IPv6_ADDRESS address;
  EFI_MAC_ADDRESS link_address;
  Ipv6NeighborState state;
};

// Which frames a cancel takes; null matches all.
using Ipv6FrameMatch = bool (*)(const Ipv6LinkSendToken& frame, const void* context);

class Ipv6Discovery {
 public:
  virtual ~Ipv6Discovery() = default;

  // In the service's Start, once the managed network is configured and ff02::1 joined: the settings record with its
  // stored items and form, the interface identifier, and the link-local address added to the default interface, whose
  // duplicate address detection begins.
  virtual Result<void> StartDiscovery(Ipv6InterfaceRecord& default_interface) = 0;
  // Once the protocols are installed: the stored manual addresses and gateways are applied as SetData would.
  virtual Result<void> ApplyStoredSettings() = 0;
  // In the teardown: everything that discovery and the settings hold goes, the form and the DHCPv6 child too.
  virtual void StopDiscovery() = 0;
  // The DHCPv6 driver is going: the settings give up their child of it, and the service stays.
  virtual Result<void> DestroyDhcpChild() = 0;
  // EFI_IP6_CONFIG_PROTOCOL, installed beside the service binding.
  virtual ProtocolInterface SettingsProtocol() = 0;

  // Router and neighbor solicitations and advertisements, and redirects (133 to 137).
  virtual void TakeNeighborMessage(const Ipv6ReceivedMessage& message) = 0;
  // Queries, reports and done (130, 131, 132, 143).
  virtual void TakeMldMessage(const Ipv6ReceivedMessage& message) = 0;

  // The hardware address of a unicast next hop on the interface. Nothing when the frame was taken to wait for the
  // resolution; the frame then ends through TransmitIp6Frame or CompleteIp6Frame of the service, exactly once.
  virtual Result<std::optional<EFI_MAC_ADDRESS>> ResolveNextHop(Ipv6InterfaceRecord& interface,
                                                                const EFI_IPv6_ADDRESS& next_hop,
                                                                Ipv6LinkSendToken& frame) = 0;
  // Ends, with the status, the waiting frames of the interface that match.
  virtual void AbortWaitingFrames(Ipv6InterfaceRecord& interface, EFI_STATUS status, Ipv6FrameMatch match,
                                  const void* context) = 0;
  virtual bool HasNeighbor(const EFI_IPv6_ADDRESS& address) const = 0;
  virtual void VisitNeighbors(FunctionView<void(const Ipv6NeighborView&)> visit) const = 0;
  // The Neighbors member of a child once its arguments passed: a static or timed entry added, overridden or removed.
  // The timeout is in units of 100 ns, 0 for ever.
  virtual EFI_STATUS ChangeNeighbor(bool remove, const EFI_IPv6_ADDRESS& target, const EFI_MAC_ADDRESS* link_address,
                                    uint64_t timeout, bool override) = 0;

  // Groups of the host, reported on the link, whose frames the link lets in (ChangeLinkGroup of the service); the
  // interface is null for the service's own (ff02::1), which is not reported.
  virtual Result<void> JoinIp6Group(Ipv6InterfaceRecord* interface, const EFI_IPv6_ADDRESS& group) = 0;
  virtual Result<void> LeaveIp6Group(const EFI_IPv6_ADDRESS& group) = 0;
  virtual bool IsGroupJoined(const EFI_IPv6_ADDRESS& group) const = 0;

  // Removes the interface's addresses under the prefix (all of them for none), with whatever detection still runs
  // for them; children bound to them are the service's to destroy.
  virtual void RemoveIp6Addresses(Ipv6InterfaceRecord& interface, const EFI_IPv6_ADDRESS* prefix,
                                  uint8_t prefix_length) = 0;

  // The service's 100 ms timer, and its second for the reports that wait.
  virtual void TickNeighborDiscovery() = 0;
  virtual void TickSecond() = 0;
};

using Ipv6DiscoveryFactory = Result<Box<Ipv6Discovery>> (*)(Ipv6ServiceRecord& service);

// The image's own, for each service.
Result<Box<Ipv6Discovery>> MakeIp6Discovery(Ipv6ServiceRecord& service);

}  // namespace lumvo::network::ipv6
