// An IPv4 interface of a service: an address on the link, the ARP child that resolves its neighbours, the frames
// handed to the managed network or waiting for a resolution, and the one receive posted on the link.
#pragma once

#include "base/memory/pool.h"
#include "base/net/packet_buffer.h"
#include "base/services/event.h"
#include "uefi/protocol/arp.h"
#include "uefi/protocol/managed_network.h"

namespace lumvo::network::ipv4 {

class Ipv4ChildRecord;
class Ipv4ServiceRecord;
struct Ipv4Interface;

struct Ipv4ChildOfInterfaceTag;

// Called once for each frame that EmitIp4Frame accepted: with the link's completion status, the failure of its
// resolution, or the status it was cancelled with. It takes over the packet's reference.
using Ipv4FrameCallback = void (*)(Ipv4ChildRecord* child, Packet packet, EFI_STATUS status, uint64_t link_flags,
                                   void* context);

// A frame handed to the managed network, or waiting for its next hop's address.
struct Ipv4LinkSendToken : ListNode<> {
  static constexpr uint32_t kSignature = "IPFT"_signature;

  ~Ipv4LinkSendToken() { PoolRelease(transmit); }

  uint32_t signature = kSignature;
  Ipv4Interface* interface = nullptr;
  Ipv4ChildRecord* child = nullptr;  // Null for the layer's own frames.
  Ipv4FrameCallback callback = nullptr;
  void* context = nullptr;
  Packet packet;
  EFI_MAC_ADDRESS destination{};
  EFI_MAC_ADDRESS source{};
  Event event;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{};
  // With a fragment entry for each view of the packet.
  EFI_MANAGED_NETWORK_TRANSMIT_DATA* transmit = nullptr;
};

// The frames that wait for one next hop's hardware address.
struct Ipv4ArpWaitQueue : ListNode<> {
  static constexpr uint32_t kSignature = "IPFA"_signature;

  ~Ipv4ArpWaitQueue();

  uint32_t signature = kSignature;
  List<Ipv4LinkSendToken> frames;
  uint32_t frame_count = 0;
  Ipv4Interface* interface = nullptr;
  Event event;
  EFI_IPv4_ADDRESS next_hop{};  // Network order, as ARP takes it.
  EFI_MAC_ADDRESS mac{};        // Zero until resolved.
};

// The receive posted on the link for the service.
struct Ipv4LinkReceiveToken {
  static constexpr uint32_t kSignature = "IPFR"_signature;

  uint32_t signature = kSignature;
  Ipv4Interface* interface = nullptr;
  Ipv4ServiceRecord* service = nullptr;
  Event event;
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{};
};

struct Ipv4Interface : ListNode<> {
  static constexpr uint32_t kSignature = "IPIF"_signature;
  // An address resolution that waits for more than this many frames drops the oldest.
  static constexpr uint32_t kFramesPerPendingAddress = 32;
  static constexpr uint32_t kPendingAddresses = 16;

  // Whether the address is one of the interface's broadcasts. A /31 or /32 has none: there the all-ones host is a
  // peer or the station itself.
  bool IsBroadcast(uint32_t destination) const { return has_broadcast && destination == broadcast; }
  bool HoldsInSubnet(uint32_t destination) const { return ((destination ^ address) & mask) == 0; }

  uint32_t signature = kSignature;
  uint64_t reference_count = 1;
  uint32_t address = 0;  // Host order, as every address of the layer.
  uint32_t mask = 0;
  uint32_t broadcast = 0;
  bool has_broadcast = false;
  bool configured = false;

  EFI_HANDLE controller = nullptr;
  EFI_HANDLE image = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL* mnp = nullptr;
  Ipv4ServiceRecord* service = nullptr;

  EFI_ARP_PROTOCOL* arp = nullptr;  // Both null while the address is 0.0.0.0.
  EFI_HANDLE arp_child = nullptr;

  List<Ipv4ArpWaitQueue> arp_queues;
  uint32_t arp_queue_count = 0;
  List<Ipv4LinkSendToken> sent_frames;
  Ipv4LinkReceiveToken* receive = nullptr;

  EFI_MAC_ADDRESS mac{};
  EFI_MAC_ADDRESS broadcast_mac{};
  uint32_t hardware_address_length = 0;

  List<Ipv4ChildRecord, Ipv4ChildOfInterfaceTag> children;
  bool promiscuous = false;
};

// Which frames to cancel; null matches all.
using Ipv4FrameMatch = bool (*)(const Ipv4LinkSendToken& frame, const void* context);
bool FrameOfChild(const Ipv4LinkSendToken& frame, const void* child);
// The frame carries the packet, or a piece cut from it.
bool FrameOfPacket(const Ipv4LinkSendToken& frame, const void* packet);

Result<Ipv4Interface*> CreateIp4Interface(Ipv4ServiceRecord& service);
Result<void> SetIp4InterfaceAddress(Ipv4Interface& interface, uint32_t address, uint32_t mask);
// Drops a reference, and cancels the child's frames; the last frees the interface.
void ReleaseIp4Interface(Ipv4Interface* interface, Ipv4ChildRecord* child);

Result<void> EmitIp4Frame(Ipv4Interface& interface, Ipv4ChildRecord* child, Packet packet, uint32_t next_hop,
                          Ipv4FrameCallback callback, void* context);
void AbortIp4InterfaceFrames(Ipv4Interface& interface, EFI_STATUS status, Ipv4FrameMatch match, const void* context);

// EFI_ALREADY_STARTED when one is posted.
Result<void> PostIp4FrameReceive(Ipv4Interface& interface);
void CancelIp4FrameReceive(Ipv4Interface& interface);

}  // namespace lumvo::network::ipv4
