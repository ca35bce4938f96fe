// The IPv6 service of one NIC: its managed-network child, its interfaces with their addresses, the route table with
// the prefix and default-router lists, reassembly, the children made through its service binding, the timers, and
// the discovery side that neighbor discovery, MLD and the settings fill in.
#pragma once

#include <optional>

#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/net/ip_headers.h"
#include "base/net/packet_buffer.h"
#include "base/services/adapter.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/text/string.h"
#include "network/ipv6/discovery.h"
#include "network/ipv6/reassembly.h"
#include "network/ipv6/route_table.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::network::ipv6 {

class Ipv6ChildRecord;
class Ipv6ServiceRecord;
struct Ipv6InterfaceRecord;
struct Ipv6ChildOfInterfaceTag;

inline constexpr uint32_t kIpv6InfiniteLifetime = 0xFFFFFFFF;
inline constexpr uint16_t kIpv6EtherType = 0x86DD;

inline constexpr EFI_IPv6_ADDRESS kIpv6Unspecified{};
inline constexpr EFI_IPv6_ADDRESS kAllNodesGroup{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};

bool SameIpv6Address(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second);

// One address of an interface.
struct Ipv6AddressInfo : ListNode<> {
  EFI_IPv6_ADDRESS address{};
  bool is_anycast = false;
  uint8_t prefix_length = 0;
  uint32_t valid_lifetime = kIpv6InfiniteLifetime;  // Seconds.
  uint32_t preferred_lifetime = kIpv6InfiniteLifetime;
};

// Called once for each frame that EmitIp6Frame accepted: with the link's completion status, the failure of its
// resolution, or the status it was cancelled with. It takes over the frame.
using Ipv6FrameCallback = void (*)(Packet frame, EFI_STATUS status, void* context);

// A frame handed to the managed network, or waiting in discovery for its next hop's hardware address.
struct Ipv6LinkSendToken : ListNode<> {
  static constexpr uint32_t kSignature = "IP6T"_signature;

  ~Ipv6LinkSendToken() { PoolRelease(transmit); }

  uint32_t signature = kSignature;
  Ipv6InterfaceRecord* interface = nullptr;
  Ipv6ChildRecord* child = nullptr;  // Null for the layer's own frames.
  Ipv6FrameCallback callback = nullptr;
  void* context = nullptr;
  Packet packet;
  const PacketBuffer* datagram = nullptr;  // The whole datagram that a fragment was cut from.
  EFI_IPv6_ADDRESS next_hop{};
  EFI_MAC_ADDRESS destination{};
  EFI_MAC_ADDRESS source{};
  Event event;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{};
  // With a fragment entry for each view of the packet.
  EFI_MANAGED_NETWORK_TRANSMIT_DATA* transmit = nullptr;
};

// The frames of a packet, or of the pieces cut from it.
bool IsFrameOfIp6Packet(const Ipv6LinkSendToken& frame, const void* packet);
// The frames of a child; null matches the layer's own.
bool IsFrameOfIp6Child(const Ipv6LinkSendToken& frame, const void* child);

struct Ipv6InterfaceRecord : ListNode<> {
  static constexpr uint32_t kSignature = "IP6I"_signature;
  static constexpr uint32_t kMaximumAddresses = 16;

  uint32_t signature = kSignature;
  int64_t reference_count = 1;
  // Every address but the service's link-local one, which the service keeps.
  List<Ipv6AddressInfo> addresses;
  uint32_t address_count = 0;
  // Some global address passed its duplicate address detection.
  bool configured = false;
  Ipv6ServiceRecord* service = nullptr;
  List<Ipv6LinkSendToken> sent_frames;
  uint32_t dad_transmits = 1;
  List<Ipv6ChildRecord, Ipv6ChildOfInterfaceTag> children;
  bool promiscuous = false;
};

struct Ipv6PrefixEntry : ListNode<> {
  int64_t reference_count = 1;
  uint32_t valid_lifetime = kIpv6InfiniteLifetime;
  uint32_t preferred_lifetime = kIpv6InfiniteLifetime;
  uint8_t prefix_length = 0;
  EFI_IPv6_ADDRESS prefix{};
};

struct Ipv6DefaultRouter : ListNode<> {
  static constexpr uint16_t kForever = 0xFFFF;

  uint16_t lifetime = 0;  // Seconds.
  EFI_IPv6_ADDRESS address{};
};

enum class Ipv6PrefixKind : bool { kAutonomous, kOnLink };

// What SendIp6Packet puts in front of a payload.
struct Ipv6Head {
  EFI_IPv6_ADDRESS source{};  // Unspecified: chosen, unless an interface is given.
  EFI_IPv6_ADDRESS destination{};
  uint8_t next_header = 0;  // Of the IPv6 header: the first extension header, if there are any.
  uint8_t hop_limit = 0;
  uint32_t flow_label = 0;
  uint8_t traffic_class = 0;
};

class Ipv6ServiceRecord : public Implements<Ipv6ServiceRecord, EFI_SERVICE_BINDING_PROTOCOL>, public ListNode<> {
 public:
  static constexpr uint64_t kSignature = "IP6S"_signature;
  // The link MTU is always IPv6's minimum: what a datagram may hold behind its header.
  static constexpr uint32_t kMinimumLinkMtu = 1280;
  static constexpr uint32_t kMaximumPacketSize = kMinimumLinkMtu - Ipv6Header::kSize;
  static constexpr uint32_t kVlanTagSize = 4;
  // Room in front of a payload for the header, extension headers and the fragment header.
  static constexpr uint32_t kHeadRoom = 120;
  static constexpr uint8_t kDefaultHopLimit = 255;
  static constexpr uint32_t kDefaultReachableTime = 30000;       // Milliseconds.
  static constexpr uint32_t kDefaultRetransmissionTimer = 1000;  // Milliseconds.
  static constexpr uint32_t kMaximumPrefixes = 16;               // In each list.
  static constexpr uint32_t kMaximumDefaultRouters = 8;

  Ipv6ServiceRecord(EFI_HANDLE image, EFI_HANDLE controller, Ipv6DiscoveryFactory discovery);
  ~Ipv6ServiceRecord();

  // The steps of the driver's Start for the NIC; on failure the caller frees the record, which undoes them.
  Result<void> StartIp6Service();
  // EFI_ACCESS_DENIED while children stay; the service is then whole.
  Result<void> StopIp6Service();
  Result<void> DestroyChildren(std::span<const EFI_HANDLE> children);

  EFI_STATUS CreateIp6Child(EFI_HANDLE* handle);
  EFI_STATUS DestroyIp6Child(EFI_HANDLE handle);

  // Output. The packet holds the upper-layer data; the header and extension headers go in front of it.
  Result<void> SendIp6Packet(Ipv6InterfaceRecord* interface, Ipv6ChildRecord* child, Packet packet,
                             const Ipv6Head& head, Bytes extension_headers, Ipv6FrameCallback callback, void* context);
  static void DropSentIp6Packet(Packet frame, EFI_STATUS status, void* context);
  // An ICMPv6 message of the layer's own, its checksum field 0 (it is computed here). With an interface, the source
  // stays as given, even unspecified, as duplicate address detection sends.
  Result<void> SendIp6Icmp(Ipv6InterfaceRecord* interface, const Ipv6Head& head, Bytes extension_headers,
                           Bytes message);
  // An ICMPv6 error about a received datagram (its header in front, as it came), to its source.
  void SendIp6Error(const PacketBuffer& invoking, const EFI_IPv6_ADDRESS& destination, uint8_t type, uint8_t code,
                    std::optional<uint32_t> pointer);
  Result<EFI_IPv6_ADDRESS> SelectIp6Source(const EFI_IPv6_ADDRESS& destination);

  // For frames that waited in discovery: sent now to the hardware address, or ended with the status.
  void TransmitIp6Frame(Ipv6LinkSendToken& frame, const EFI_MAC_ADDRESS& destination);
  static void CompleteIp6Frame(Ipv6LinkSendToken& frame, EFI_STATUS status);
  void AbortIp6InterfaceFrames(Ipv6InterfaceRecord& interface, EFI_STATUS status, Ipv6FrameMatch match,
                               const void* context);

  // Drops a reference for a child (or for the service with none), and cancels the child's frames; the last frees
  // the interface with its addresses.
  void ReleaseIp6Interface(Ipv6InterfaceRecord* interface, Ipv6ChildRecord* child);

  // The link's multicast address for an IPv6 group.
  Result<EFI_MAC_ADDRESS> McastIp6ToMac(const EFI_IPv6_ADDRESS& group) const;
  // The link's multicast filter for a group.
  Result<void> ChangeLinkGroup(const EFI_IPv6_ADDRESS& group, bool join);

  // Addresses.
  bool FindIp6OwnAddress(const EFI_IPv6_ADDRESS& address, Ipv6InterfaceRecord** interface = nullptr,
                         Ipv6AddressInfo** info = nullptr);
  bool IsValidIp6ChildAddress(const EFI_IPv6_ADDRESS& address, bool own_address);
  bool IsIp6SubnetAnycast(const EFI_IPv6_ADDRESS& address);
  // Children bound to an address that goes are destroyed with it.
  void DestroyChildOnAddress(const EFI_IPv6_ADDRESS& address);
  // Duplicate address detection of the link-local address failed: the service's timers stop, and its children
  // refuse work.
  void NoteLinkLocalDadFailed();

  // Prefixes and default routers, bounded; beyond their limits new ones are ignored (null).
  Ipv6PrefixEntry* CreateIp6PrefixEntry(Ipv6PrefixKind kind, uint32_t valid_lifetime, uint32_t preferred_lifetime,
                                        uint8_t prefix_length, const EFI_IPv6_ADDRESS& prefix);
  // With kAnyPrefixLength, the first whose own length covers the address.
  static constexpr uint8_t kAnyPrefixLength = 255;
  Ipv6PrefixEntry* FindIp6PrefixEntry(Ipv6PrefixKind kind, uint8_t prefix_length, const EFI_IPv6_ADDRESS& prefix);
  void DestroyIp6PrefixEntry(Ipv6PrefixEntry& entry, Ipv6PrefixKind kind, bool now);
  void CleanIp6PrefixList(Ipv6PrefixKind kind);
  Ipv6DefaultRouter* CreateIp6DefaultRouter(const EFI_IPv6_ADDRESS& address, uint16_t lifetime);
  Ipv6DefaultRouter* FindIp6DefaultRouter(const EFI_IPv6_ADDRESS& address);
  void DestroyIp6DefaultRouter(Ipv6DefaultRouter& router);
  void CleanIp6DefaultRouters();
  // The next hop that output would take now towards the destination from the source, if any.
  std::optional<EFI_IPv6_ADDRESS> NextHopOf(const EFI_IPv6_ADDRESS& destination, const EFI_IPv6_ADDRESS& source);

  Result<void> RefreshIp6ReceiveFilter(bool force);
  // What the protocols report as the addresses held.
  Result<Vector<EFI_IP6_ADDRESS_INFO>> BuildIp6AddressList() const;

  enum class State : uint8_t { kRunning, kBeingDestroyed };
  State state = State::kRunning;
  EFI_HANDLE image = nullptr;
  EFI_HANDLE controller = nullptr;
  EFI_HANDLE mnp_child = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL* mnp = nullptr;
  EFI_MANAGED_NETWORK_CONFIG_DATA mnp_configuration{};
  EFI_SIMPLE_NETWORK_MODE snp_mode{};

  List<Ipv6ChildRecord> children;
  uint64_t child_count = 0;
  List<Ipv6InterfaceRecord> interfaces;
  Ipv6InterfaceRecord* default_interface = nullptr;
  Ipv6RouteTable routes;
  Ipv6ReassemblyTable reassembly;
  List<Ipv6PrefixEntry> on_link_prefixes;
  List<Ipv6PrefixEntry> autonomous_prefixes;
  uint32_t on_link_prefix_count = 0;
  uint32_t autonomous_prefix_count = 0;
  List<Ipv6DefaultRouter> default_routers;
  uint32_t default_router_count = 0;

  // The link-local address and how its duplicate address detection went.
  EFI_IPv6_ADDRESS link_local_address{};
  bool link_local_usable = false;
  bool link_local_dad_failed = false;
  bool dhcp_start_needed = false;
  bool dhcp_information_request = false;

  // Neighbor discovery's parameters, which advertisements change.
  uint8_t current_hop_limit = kDefaultHopLimit;
  uint32_t link_mtu = kMinimumLinkMtu;
  uint32_t base_reachable_time = kDefaultReachableTime;
  uint32_t reachable_time = kDefaultReachableTime;
  uint32_t retransmission_timer = kDefaultRetransmissionTimer;
  bool router_advertisement_received = false;
  uint8_t router_solicitations_left = 3;
  uint64_t neighbor_ticks = 0;

  uint32_t max_packet_size = kMaximumPacketSize;
  uint32_t max_packet_size_before_ipsec = kMaximumPacketSize;
  String mac_text;
  Box<Ipv6Discovery> discovery;

 private:
  Result<void> JoinAllNodesGroup();
  Result<void> InstallProtocols();
  Result<void> PostIp6FrameReceive();
  void TearDownIp6Service();
  Result<void> DestroyListedIp6Child(Ipv6ChildRecord& child, std::span<const EFI_HANDLE> handles);
  void RemovePrefixRoutes(const Ipv6PrefixEntry& entry);
  void StopTimers();

  // The timers.
  void TickIp6Service();
  void TickIp6NeighborDiscovery();

  // Input, by step.
  static void QueueIp6FrameReceived(EFI_EVENT event, void* service);
  static void HandleIp6FrameReceived(void* service);
  void TakeInIp6Frame(Packet packet, uint64_t link_flags);
  void TakeInDatagram(Ipv6Header header, Ipv6HeaderChain chain, Packet datagram);
  void HandleIcmp6(const Ipv6Header& header, const Ipv6HeaderChain& chain, Packet datagram);
  void DistributeIp6Packet(const Ipv6Header& header, Packet datagram);
  void AnswerEchoRequest(const Ipv6Header& request, Bytes message);
  void NotePacketTooBig(const EFI_IPv6_ADDRESS& destination, uint32_t mtu);

  // Output, by step.
  Result<Ipv6InterfaceRecord*> ChooseInterface(Ipv6InterfaceRecord* given, Ipv6ChildRecord* child, Ipv6Head& head);
  Result<EFI_IPv6_ADDRESS> ChooseNextHop(const Ipv6Head& head);
  Result<void> EmitIp6Frame(Ipv6InterfaceRecord& interface, Ipv6ChildRecord* child, Packet frame,
                            const EFI_IPv6_ADDRESS& next_hop, Ipv6FrameCallback callback, void* context,
                            const PacketBuffer* datagram);

  Ipv6DiscoveryFactory make_discovery_;
  InstalledProtocols installed_;
  OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL> mnp_opened_;
  Event tick_;
  Event neighbor_tick_;
  Event receive_event_;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN receive_token_{};
  bool receive_posted_ = false;
};

// The fragment identification of the image's datagrams, seeded at each Start.
extern constinit uint32_t ipv6_identification;

}  // namespace lumvo::network::ipv6
