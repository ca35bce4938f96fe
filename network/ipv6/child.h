// A child of the IPv6 service: one EFI_IP6_PROTOCOL with its own configuration, tokens, groups and queue of received
// datagrams, bound to one interface of the service once configured.
#pragma once

#include "base/net/key_value_map.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "network/ipv6/receive_info.h"
#include "network/ipv6/service.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::network::ipv6 {

// What the service keeps of a Transmit until its packet is released.
struct Ipv6TransmitWrap {
  Ipv6ChildRecord* child = nullptr;
  EFI_IP6_COMPLETION_TOKEN* token = nullptr;
  const PacketBuffer* packet = nullptr;  // For its frames to be found; the output holds it.
  bool sent = false;
  int64_t life = 0;  // Seconds; 0 for ever.
  // The first bytes of the caller's data, far enough to hold the checksum fields of UDP, TCP and ICMPv6.
  uint8_t head[20] = {};
};

// A datagram handed to a receive token, until its receiver signals the recycle event.
struct Ipv6ReceiveWrap : ListNode<> {
  ~Ipv6ReceiveWrap() { PoolRelease(receive_data); }

  Ipv6ChildRecord* child = nullptr;  // Null once the child went: the wrap then only frees itself.
  Packet packet;
  Event recycle;
  Vector<uint8_t> header;  // The header and extension headers, as the wire had them.
  EFI_IP6_RECEIVE_DATA* receive_data = nullptr;
};

class Ipv6ChildRecord : public Implements<Ipv6ChildRecord, EFI_IP6_PROTOCOL>,
                        public ListNode<>,
                        public ListNode<Ipv6ChildOfInterfaceTag> {
 public:
  static constexpr uint64_t kSignature = "IP6P"_signature;
  // A child keeps at most this many received datagrams; the oldest go.
  static constexpr uint32_t kReceivedQueueLimit = 64;

  explicit Ipv6ChildRecord(Ipv6ServiceRecord& service);
  ~Ipv6ChildRecord();

  Result<void> Install(EFI_HANDLE& handle);
  // The protocol leaves the handle with the child's hold on the managed network, or neither does.
  Result<void> Uninstall();
  Result<void> Reinstall();
  EFI_HANDLE Handle() const { return handle_; }
  Ipv6ServiceRecord& Service() const { return service_; }
  Ipv6InterfaceRecord* Interface() const { return interface_; }
  const EFI_IP6_CONFIG_DATA& Configuration() const { return configuration_; }
  bool IsConfigured() const { return configured_; }

  // The members of EFI_IP6_PROTOCOL.
  EFI_STATUS Ip6ChildGetModeData(EFI_IP6_MODE_DATA* mode, EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                 EFI_SIMPLE_NETWORK_MODE* network_mode);
  EFI_STATUS Ip6ChildConfigure(const EFI_IP6_CONFIG_DATA* configuration);
  EFI_STATUS Ip6ChildGroups(BOOLEAN join, const EFI_IPv6_ADDRESS* group);
  EFI_STATUS Ip6ChildRoutes(BOOLEAN delete_route, const EFI_IPv6_ADDRESS* destination, uint8_t prefix_length,
                            const EFI_IPv6_ADDRESS* gateway);
  EFI_STATUS Ip6ChildNeighbors(BOOLEAN delete_flag, const EFI_IPv6_ADDRESS* target, const EFI_MAC_ADDRESS* link_address,
                               uint32_t timeout, BOOLEAN override);
  EFI_STATUS Ip6ChildTransmit(EFI_IP6_COMPLETION_TOKEN* token);
  EFI_STATUS Ip6ChildReceive(EFI_IP6_COMPLETION_TOKEN* token);
  EFI_STATUS Ip6ChildCancel(EFI_IP6_COMPLETION_TOKEN* token);
  EFI_STATUS Ip6ChildPoll();

  // Tokens and groups go, and the interface's hold; the child is unconfigured afterwards. EFI_DEVICE_ERROR when
  // tokens would not go.
  Result<void> TearDownIp6Child();

  // Whether the child takes a received datagram, by its receive information and header.
  bool Accepts(const Ipv6Header& header, const PacketBuffer& packet) const;
  void Enqueue(Packet packet);
  Result<void> HandOverIp6Packets();
  // A second passed: queued datagrams and transmit tokens age.
  void Tick();

  bool being_destroyed = false;

 private:
  Result<void> AbortIp6ChildTokens(EFI_IP6_COMPLETION_TOKEN* token);
  Result<void> ConfigureFirst(const EFI_IP6_CONFIG_DATA& configuration);
  Result<void> Transmit(EFI_IP6_COMPLETION_TOKEN* token);
  Result<void> JoinGroup(const EFI_IPv6_ADDRESS& group);
  Result<void> LeaveGroups(const EFI_IPv6_ADDRESS* group);
  Result<Ipv6ReceiveWrap*> BuildIp6ReceiveRecord(Packet packet);
  Result<void> FillModeData(EFI_IP6_MODE_DATA& mode);
  static void CompleteIp6ChildTransmit(Packet frame, EFI_STATUS status, void* wrap);
  static void ReleaseIp6TransmitWrap(void* wrap);
  static void RecycleIp6ReceiveData(EFI_EVENT event, void* wrap);

  Ipv6ServiceRecord& service_;
  EFI_HANDLE handle_ = nullptr;
  bool configured_ = false;
  uint8_t prefix_length_ = 0;
  InstalledProtocols installed_;
  OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL> mnp_opened_;
  KeyValueMap receive_tokens_;
  KeyValueMap transmit_tokens_;
  List<PacketBuffer> received_;  // Each holds a reference.
  uint32_t received_count_ = 0;
  List<Ipv6ReceiveWrap> delivered_;
  Ipv6InterfaceRecord* interface_ = nullptr;
  Vector<EFI_IPv6_ADDRESS> groups_;
  EFI_IP6_CONFIG_DATA configuration_{};
};

}  // namespace lumvo::network::ipv6
