// The UDP service of one controller and its children. A configured child has an IPv4 child of its own, configured
// from the child's settings, so that the IPv4 layer filters addresses, broadcasts and groups for it; the child filters
// ports, checks the header and its checksum, and keeps what arrived until a receive token takes it.
#pragma once

#include <optional>

#include "base/containers/vector.h"
#include "base/net/key_value_map.h"
#include "base/services/event.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "uefi/protocol/udp4.h"

namespace lumvo::firmware_core::network::udp4 {

class Udp4Service;
class Udp4Child;

// What the layer sends to the IPv4 child on the way: a caller's datagram or one of its own port-unreachable messages.
class Udp4Child;

struct TransmitWrap : ListNode<> {
  Udp4Child* child = nullptr;
  EFI_UDP4_COMPLETION_TOKEN* token = nullptr;  // Null for the layer's own messages.
  EFI_IP4_COMPLETION_TOKEN ip_token{};
  EFI_IP4_OVERRIDE_DATA override{};
  uint8_t header[8]{};
  uint64_t life = 0;     // Seconds until it is given up; 0 never.
  Buffer transmit_data;  // The IPv4 transmit record with its fragment table.
  Buffer message;        // The layer's own message.
  Event done;
};

// A datagram that arrived, kept until a token takes it and then until the receiver gives it back; the IPv4 child's
// receive record is given back with it.
struct ReceivedDatagram : ListNode<> {
  ReceivedDatagram() = default;
  ~ReceivedDatagram();

  EFI_UDP4_RECEIVE_DATA& Data() { return *reinterpret_cast<EFI_UDP4_RECEIVE_DATA*>(record.data()); }

  EFI_IP4_RECEIVE_DATA* ip = nullptr;
  uint64_t life = 0;  // Seconds until it is dropped while no token takes it; 0 never.
  Buffer record;      // EFI_UDP4_RECEIVE_DATA with its fragment table, which views the IPv4 child's fragments.
  Event recycle;
};

class Udp4Child : public ListNode<>, public Implements<Udp4Child, EFI_UDP4_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "UDP4"_signature;
  // Datagrams wait for a token; beyond these the oldest go.
  static constexpr size_t kQueueLimit = 64;

  explicit Udp4Child(Udp4Service& service);
  ~Udp4Child();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }

  bool destroying = false;

  bool IsConfigured() const { return configuration_.has_value(); }
  const EFI_UDP4_CONFIG_DATA& Configuration() const { return *configuration_; }
  bool Holds(EFI_HANDLE lower_child) const { return ip_.Handle() == lower_child && lower_child != nullptr; }

  // The address that the child receives at now: its own, or the interface's for the default address; 0 for none.
  uint32_t CurrentStation() const;
  // Whether the child would take a datagram between these ports and from this source.
  bool Accepts(uint16_t destination_port, uint32_t source, uint16_t source_port) const;

  void Tick();
  // Tells the sender of a datagram that nobody listens at its port.
  void SendPortUnreachable(const EFI_IP4_RECEIVE_DATA& datagram);
  // Gives everything back before the child goes: tokens complete with EFI_ABORTED.
  void Reset();

 private:
  Result<void> GetModeData(EFI_UDP4_CONFIG_DATA* configuration, EFI_IP4_MODE_DATA* ip_mode,
                           EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                           EFI_SIMPLE_NETWORK_MODE* network_mode);
  Result<void> Configure(const EFI_UDP4_CONFIG_DATA* configuration);
  Result<void> Groups(BOOLEAN join, const EFI_IPv4_ADDRESS* group);
  Result<void> Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS& subnet, const EFI_IPv4_ADDRESS& mask,
                      const EFI_IPv4_ADDRESS& gateway);
  Result<void> Transmit(EFI_UDP4_COMPLETION_TOKEN& token);
  Result<void> Receive(EFI_UDP4_COMPLETION_TOKEN& token);
  Result<void> Cancel(EFI_UDP4_COMPLETION_TOKEN* token);
  Result<void> Poll();

  Result<void> CheckChange(const EFI_UDP4_CONFIG_DATA& requested) const;
  Result<uint16_t> ChoosePort(const EFI_UDP4_CONFIG_DATA& requested) const;
  Result<void> StartIp(const EFI_UDP4_CONFIG_DATA& requested);
  bool IsQueued(const EFI_UDP4_COMPLETION_TOKEN& token) const;
  Result<void> CheckTransmit(const EFI_UDP4_TRANSMIT_DATA& data) const;
  Result<void> SendWrap(Box<TransmitWrap> wrap, uint32_t destination, Bytes head,
                        std::span<const EFI_IP4_FRAGMENT_DATA> tail);

  void PostIpReceive();
  void TakeIpReceive();
  void TakeDatagram(EFI_IP4_RECEIVE_DATA& data);
  void TakeIcmpError(const EFI_IP4_RECEIVE_DATA& data);
  void Deliver();
  void FinishTransmit(TransmitWrap& wrap);
  void AbortTransmit(TransmitWrap& wrap, EFI_STATUS status);

  Udp4Service& service_;
  service_binding::UpperChildHandle<EFI_IP4_PROTOCOL> handle_;
  std::optional<EFI_UDP4_CONFIG_DATA> configuration_;  // With the port that was chosen for it.
  service_binding::LowerChild<EFI_IP4_PROTOCOL> ip_;
  EFI_IP4_CONFIG_DATA ip_settings_{};
  EFI_IP4_COMPLETION_TOKEN ip_receive_{};
  Event ip_received_;
  bool receiving_ = false;  // A receive is posted on the IPv4 child, and is posted again when it completes.
  bool icmp_error_pending_ = false;
  KeyValueMap receive_tokens_;
  List<TransmitWrap> transmits_;
  List<ReceivedDatagram> received_;
  size_t received_count_ = 0;
  List<ReceivedDatagram> delivered_;
};

class Udp4Service
    : public service_binding::LayeredService<Udp4Service, Udp4Child, EFI_IP4_PROTOCOL, EFI_UDP4_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "UDPS"_signature;
  static constexpr const CHAR16* kDriverName = u"UDP Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"UDPv4 Network Service";

  using LayeredService::LayeredService;

  Result<void> Start();
  Result<void> Stop();

  // Whether another configured child has the port at an address that overlaps this one.
  bool IsPortTaken(const Udp4Child& asking, uint16_t port, uint32_t station) const;
  // Called by the child that took a datagram that is not its own: the one child that answers for the destination
  // tells the sender when no child at all takes it.
  void NoteUnclaimed(Udp4Child& receiver, const EFI_IP4_RECEIVE_DATA& datagram, uint16_t destination_port,
                     uint16_t source_port);

 private:
  void Tick();

  Event ticks_;
};

}  // namespace lumvo::firmware_core::network::udp4
