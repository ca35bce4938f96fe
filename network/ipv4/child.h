// A child of the IPv4 service: one EFI_IP4_PROTOCOL with its own configuration, tokens, queue of received datagrams
// and route table, bound to one interface of the service.
#pragma once

#include "base/net/ip_headers.h"
#include "base/net/key_value_map.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "network/ipv4/interface.h"
#include "network/ipv4/receive_info.h"
#include "network/ipv4/route_table.h"
#include "uefi/protocol/ip4.h"

namespace lumvo::network::ipv4 {

// What the service keeps of a Transmit until its packet is released.
struct Ipv4TransmitWrap {
  Ipv4ChildRecord* child = nullptr;
  EFI_IP4_COMPLETION_TOKEN* token = nullptr;
  const PacketBuffer* packet = nullptr;  // For its frames to be found; the link holds it.
  bool sent = false;
  uint64_t life = 0;                   // Seconds; 0 for ever.
  EFI_EVENT ipsec_recycle = nullptr;   // When IPsec rebuilt the datagram: its fragments go back with the wrap.
  Packet* held_by_transmit = nullptr;  // Transmit's own reference while it sends; IPsec's rebuilt packet takes it.
};

// A datagram handed to a receive token, until its receiver signals the recycle event.
struct Ipv4ReceiveWrap : ListNode<> {
  ~Ipv4ReceiveWrap() { PoolRelease(receive_data); }

  Ipv4ChildRecord* child = nullptr;  // Null once the child went: the wrap then only frees itself.
  Packet packet;
  Event recycle;
  uint8_t header[Ipv4Header::kMaximumSize];  // The header in the form that the receiver is given.
  EFI_IP4_RECEIVE_DATA* receive_data = nullptr;
};

class Ipv4ChildRecord : public Implements<Ipv4ChildRecord, EFI_IP4_PROTOCOL>,
                        public ListNode<>,
                        public ListNode<Ipv4ChildOfInterfaceTag> {
 public:
  static constexpr uint64_t kSignature = "IP4P"_signature;
  // A child keeps at most this many received datagrams; the oldest go.
  static constexpr uint32_t kReceivedQueueLimit = 64;

  explicit Ipv4ChildRecord(Ipv4ServiceRecord& service);
  ~Ipv4ChildRecord();

  Result<void> Install(EFI_HANDLE& handle);
  // The protocol leaves the handle with the child's hold on the managed network, or neither does.
  Result<void> Uninstall();
  Result<void> Reinstall();
  EFI_HANDLE Handle() const { return handle_; }
  Ipv4ServiceRecord& Service() const { return service_; }
  Ipv4Interface* Interface() const { return interface_; }
  const EFI_IP4_CONFIG_DATA& Configuration() const { return configuration_; }
  bool IsConfigured() const { return configured_; }
  Ipv4RouteTable* Routes() const { return routes_; }

  // The members of EFI_IP4_PROTOCOL.
  EFI_STATUS Ip4ChildGetModeData(EFI_IP4_MODE_DATA* mode, EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                 EFI_SIMPLE_NETWORK_MODE* network_mode);
  EFI_STATUS Ip4ChildConfigure(const EFI_IP4_CONFIG_DATA* configuration);
  EFI_STATUS Ip4ChildGroups(BOOLEAN join, const EFI_IPv4_ADDRESS* group);
  EFI_STATUS Ip4ChildRoutes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet, const EFI_IPv4_ADDRESS* mask,
                            const EFI_IPv4_ADDRESS* gateway);
  EFI_STATUS Ip4ChildTransmit(EFI_IP4_COMPLETION_TOKEN* token);
  EFI_STATUS Ip4ChildReceive(EFI_IP4_COMPLETION_TOKEN* token);
  EFI_STATUS Ip4ChildCancel(EFI_IP4_COMPLETION_TOKEN* token);
  EFI_STATUS Ip4ChildPoll();

  // Tokens, tables and groups go; the child is unconfigured afterwards. EFI_DEVICE_ERROR when tokens or groups would
  // not go.
  Result<void> TearDownIp4Child();

  // Whether the child takes a datagram of that kind, with its queue's copy.
  bool Accepts(const Ipv4Header& header, uint8_t protocol, Ipv4CastKind cast, bool icmp_error) const;
  void Enqueue(Packet packet);
  Result<void> HandOverIp4Packets();
  // A second passed: queued datagrams and transmit tokens age.
  void Tick();

  // The completion of a transmit: the token gets the status when its last frame is done.
  static void CompleteIp4ChildTransmit(Ipv4ChildRecord* child, Packet packet, EFI_STATUS status, uint64_t flags,
                                       void* wrap);
  static void ReleaseIp4TransmitWrap(void* wrap);

  bool in_destroy = false;
  uint32_t group_count = 0;
  EFI_IPv4_ADDRESS* groups = nullptr;  // Network order.

 private:
  bool IsUsable() const;
  Result<void> AbortIp4ChildTokens(EFI_IP4_COMPLETION_TOKEN* token);
  Result<void> ConfigureFirst(const EFI_IP4_CONFIG_DATA& configuration, uint32_t address, uint32_t mask);
  Result<void> Transmit(EFI_IP4_COMPLETION_TOKEN* token);
  Result<Ipv4ReceiveWrap*> BuildIp4ReceiveRecord(Packet packet);
  static void RecycleIp4ReceiveData(EFI_EVENT event, void* wrap);

  Ipv4ServiceRecord& service_;
  EFI_HANDLE handle_ = nullptr;
  bool configured_ = false;
  InstalledProtocols installed_;
  OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL> mnp_opened_;
  KeyValueMap receive_tokens_;
  KeyValueMap transmit_tokens_;
  List<PacketBuffer> received_;  // Each holds a reference.
  uint32_t received_count_ = 0;
  List<Ipv4ReceiveWrap> delivered_;
  Ipv4Interface* interface_ = nullptr;
  Ipv4RouteTable* routes_ = nullptr;
  EFI_IP4_ROUTE_TABLE* mode_routes_ = nullptr;
  EFI_IP4_CONFIG_DATA configuration_{};
};

}  // namespace lumvo::network::ipv4
