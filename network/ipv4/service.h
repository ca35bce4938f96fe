// The IPv4 service of one NIC: its managed-network child, its interfaces with the default one, the default route
// table, reassembly and IGMP groups, the settings, the children made through its service binding, and the timers.
#pragma once

#include "base/net/ip_headers.h"
#include "network/ipv4/child.h"
#include "network/ipv4/interface.h"
#include "network/ipv4/reassembly.h"
#include "network/ipv4/route_table.h"
#include "network/ipv4/settings.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::network::ipv4 {

enum class Ipv4ServiceState : uint8_t { kNotStarted, kDhcpStarted, kConfigured, kBeingDestroyed };

// A group that the service has joined on the link.
struct IgmpGroup : ListNode<> {
  uint64_t reference_count = 1;
  uint32_t address = 0;  // Host order.
  uint64_t delay = 0;    // Seconds until a pending report goes; 0 for none.
  bool reported_by_us = false;
  EFI_MAC_ADDRESS mac{};
};

// What SendIp4Packet writes into a header, host order.
struct Ipv4Head {
  uint8_t type_of_service = 0;
  uint16_t fragment = 0;  // Flags and offset as the header's field.
  uint8_t time_to_live = 0;
  uint8_t protocol = 0;
  uint32_t source = 0;
  uint32_t destination = 0;
  uint16_t identification = 0;
  // A raw child's header goes as the caller gave it.
  bool raw = false;
};

// Where a service keeps its settings across boots and shows them in setup. The settings blob and the form are made
// elsewhere; the service only calls them.
struct Ipv4SettingsStorage {
  // EFI_NOT_FOUND when there is no valid stored blob.
  Result<void> (*load)(TerminatedText name, Ipv4SettingsRecord& settings) = nullptr;
  Result<void> (*save)(TerminatedText name, Ipv4SettingsRecord& settings) = nullptr;
  Result<void> (*create_form)(Ipv4ServiceRecord& service) = nullptr;
  void (*remove_form)(Ipv4ServiceRecord& service) = nullptr;
};
// Those that the image uses: the card's settings variable and its settings form.
extern constinit Ipv4SettingsStorage ipv4_settings_storage;

class Ipv4ServiceRecord : public Implements<Ipv4ServiceRecord, EFI_SERVICE_BINDING_PROTOCOL>, public ListNode<> {
 public:
  static constexpr uint64_t kSignature = "IP4S"_signature;
  static constexpr uint32_t kHeadRoom = Ipv4Header::kMaximumSize;
  static constexpr uint32_t kAllSystemsGroup = 0xE0000001;  // 224.0.0.1
  static constexpr uint32_t kAllRoutersGroup = 0xE0000002;  // 224.0.0.2
  static constexpr uint32_t kVlanTagSize = 4;

  Ipv4ServiceRecord(EFI_HANDLE image, EFI_HANDLE controller);
  ~Ipv4ServiceRecord();

  // The steps of the driver's Start and Stop for the NIC.
  Result<void> StartIp4Service();
  // EFI_ACCESS_DENIED while children stay; the service is then whole.
  Result<void> StopIp4Service();
  // The NIC's ARP driver went, with our ARP children: the default interface begins anew.
  Result<void> RebuildAfterArpStop();
  Result<void> DestroyChildren(std::span<const EFI_HANDLE> children);

  EFI_STATUS CreateIp4Child(EFI_HANDLE* handle);
  EFI_STATUS DestroyIp4Child(EFI_HANDLE handle);

  // Output, for the children and the layer's own messages.
  // A child's datagram comes with the wrap that tracks its token, which IPsec may move to a rebuilt packet.
  Result<void> SendIp4Packet(Ipv4ChildRecord* child, Packet packet, const Ipv4Head& head, Bytes options,
                             uint32_t gateway, Ipv4FrameCallback callback, void* context,
                             Ipv4TransmitWrap* wrap = nullptr);
  static void DropSentIp4Packet(Ipv4ChildRecord* child, Packet packet, EFI_STATUS status, uint64_t flags,
                                void* context);

  // Input from the link receive of the default interface.
  static void TakeInIp4Frame(Ipv4ChildRecord* child, Packet packet, EFI_STATUS status, uint64_t link_flags,
                             void* service);

  // IGMP for the children's groups.
  Result<void> ChangeIp4ChildGroups(Ipv4ChildRecord& child, bool join, const EFI_IPv4_ADDRESS* group);
  IgmpGroup* FindIgmpGroup(uint32_t address);

  // The default interface takes the address: the state becomes configured.
  Result<void> SetIp4ServiceAddress(uint32_t address, uint32_t mask);
  // A new default interface and route table, without an address; the old ones stay when memory runs out.
  Result<void> RebuildDefaultInterface();
  Result<void> RefreshIp4ReceiveFilter(bool force);

  Ipv4ServiceState state = Ipv4ServiceState::kNotStarted;
  EFI_HANDLE image = nullptr;
  EFI_HANDLE controller = nullptr;
  EFI_HANDLE mnp_child = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL* mnp = nullptr;
  EFI_MANAGED_NETWORK_CONFIG_DATA mnp_configuration{};
  EFI_SIMPLE_NETWORK_MODE snp_mode{};
  List<Ipv4ChildRecord> children;
  uint64_t child_count = 0;
  List<Ipv4Interface> interfaces;
  Ipv4Interface* default_interface = nullptr;
  Ipv4RouteTable* default_routes = nullptr;
  Ipv4ReassemblyTable reassembly;
  uint64_t igmp_v1_querier_timer = 0;
  List<IgmpGroup> igmp_groups;
  bool reconfigure = false;
  bool media_present = true;
  uint32_t max_packet_size = 0;
  uint32_t max_packet_size_before_ipsec = 0;
  String mac_text;
  Ipv4SettingsRecord settings;
  void* form = nullptr;  // What the settings form keeps.

 private:
  Result<void> JoinAllSystemsGroup();
  Result<void> InstallProtocols();
  Result<void> ApplyStoredSettings();
  void SeedIdentification();
  void TearDownIp4Service();
  // Stop's walk over the children: destroys the child if its handle is one of those to go.
  Result<void> DestroyListedIp4Child(Ipv4ChildRecord& child, std::span<const EFI_HANDLE> handles);

  void TickIp4Service();
  void CheckIp4MediaState();
  void QueueIp4Reconfiguration();
  static void RestartIp4AutoConfig(void* service);

  // Input, by step.
  void ReceiveDatagram(Packet packet, uint64_t link_flags);
  std::optional<Packet> PrepareIp4Packet(Packet packet, uint64_t link_flags, Ipv4Header& header);
  std::optional<Packet> PassInboundIp4Ipsec(Packet datagram, Ipv4Header& header);
  Ipv4CastKind CastOf(const Ipv4Header& header) const;
  void HandleIcmp(const Ipv4Header& header, Packet packet);
  void HandleIgmp(const Ipv4Header& header, Packet packet);
  void DistributeIp4Packet(const Ipv4Header& header, Packet packet, Bytes header_bytes);
  Result<void> SendIgmpMessage(uint32_t destination, uint8_t type, uint32_t group);
  Result<void> SendIgmpReport(uint32_t group);
  Result<void> SendEchoReply(const Ipv4Header& header, const PacketBuffer& request);

  Ipv4Interface* ChooseInterface(uint32_t source, uint32_t destination);
  std::optional<uint32_t> ChooseNextHop(Ipv4ChildRecord* child, Ipv4Interface& interface, uint32_t source,
                                        uint32_t destination, uint32_t gateway);

  InstalledProtocols installed_;
  OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL> mnp_opened_;
  Event tick_;
  Event media_check_;
  Event reconfiguration_;
};

// The 16-bit identification of the image's datagrams.
extern constinit uint16_t ipv4_identification;

}  // namespace lumvo::network::ipv4
