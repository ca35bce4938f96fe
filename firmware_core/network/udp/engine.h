// The UDP service of one controller and its children, for either IP version: the family (ipv4_family.h,
// ipv6_family.h) says what differs. A configured child has an IP child of its own, configured from the child's
// settings, so that the IP layer filters addresses, broadcasts and groups for it; the child filters ports, checks the
// header and its checksum, and keeps what arrived until a receive token takes it.
#pragma once

#include <optional>

#include "base/containers/vector.h"
#include "base/net/key_value_map.h"
#include "base/services/event.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::firmware_core::network::udp {

template <class Family>
class UdpService;
template <class Family>
class UdpChild;

// What the layer sends to the IP child on the way: a caller's datagram or one of its own port-unreachable messages.
template <class Family>
struct TransmitWrap : ListNode<> {
  UdpChild<Family>* child = nullptr;
  typename Family::Token* token = nullptr;  // Null for the layer's own messages.
  typename Family::IpToken ip_token{};
  typename Family::IpOverrideData override{};
  bool overridden = false;
  uint8_t header[8]{};
  uint64_t life = 0;     // Seconds until it is given up; 0 never.
  Buffer transmit_data;  // The IP transmit record with its fragment table.
  Buffer message;        // The layer's own message.
  Event done;
};

// A datagram that arrived, kept until a token takes it and then until the receiver gives it back; the IP child's
// receive record is given back with it.
template <class Family>
struct ReceivedDatagram : ListNode<> {
  ReceivedDatagram() = default;
  ~ReceivedDatagram();

  typename Family::ReceiveData& Data() { return *reinterpret_cast<typename Family::ReceiveData*>(record.data()); }

  typename Family::IpReceiveData* ip = nullptr;
  uint64_t life = 0;  // Seconds until it is dropped while no token takes it; 0 never.
  Buffer record;      // The receive record with its fragment table, which views the IP child's fragments.
  Event recycle;
};

template <class Family>
class UdpChild : public ListNode<>, public Implements<UdpChild<Family>, typename Family::Protocol> {
 public:
  using Address = typename Family::Address;
  using ConfigData = typename Family::ConfigData;
  using Token = typename Family::Token;
  using IpProtocol = typename Family::IpProtocol;
  using IpReceiveData = typename Family::IpReceiveData;

  static constexpr uint64_t kSignature = Family::kChildSignature;
  // Datagrams wait for a token; beyond these the oldest go.
  static constexpr size_t kQueueLimit = 64;

  explicit UdpChild(UdpService<Family>& service);
  ~UdpChild();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }

  bool destroying = false;

  bool IsConfigured() const { return configuration_.has_value(); }
  const ConfigData& Configuration() const { return *configuration_; }
  bool Holds(EFI_HANDLE lower_child) const { return ip_.Handle() == lower_child && lower_child != nullptr; }

  // The address that the child receives at now: its own, or the interface's for the default address; zero for none.
  Address CurrentStation() const;
  // Whether the child would take a datagram between these ports and from this source.
  bool Accepts(uint16_t destination_port, const Address& source, uint16_t source_port) const;

  void Tick();
  // Tells the sender of a datagram that nobody listens at its port.
  void SendPortUnreachable(const IpReceiveData& datagram);
  // Gives everything back before the child goes: tokens complete with EFI_ABORTED.
  void Reset();

 private:
  static typename Family::Protocol Table();

  Result<void> GetModeData(ConfigData* configuration, typename Family::IpModeData* ip_mode,
                           EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                           EFI_SIMPLE_NETWORK_MODE* network_mode);
  Result<void> Configure(const ConfigData* configuration);
  Result<void> Groups(BOOLEAN join, const typename Family::WireAddress* group);
  Result<void> Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS& subnet, const EFI_IPv4_ADDRESS& mask,
                      const EFI_IPv4_ADDRESS& gateway);
  Result<void> Transmit(Token& token);
  Result<void> Receive(Token& token);
  Result<void> Cancel(Token* token);
  Result<void> Poll();

  Result<void> CheckChange(const ConfigData& requested) const;
  Result<uint16_t> ChoosePort(const ConfigData& requested) const;
  Result<void> StartIp(const ConfigData& requested);
  bool IsQueued(const Token& token) const;
  Result<void> CheckTransmit(const typename Family::TransmitData& data) const;
  Result<void> SendWrap(Box<TransmitWrap<Family>> wrap, const Address& destination, Bytes head,
                        std::span<const typename Family::IpFragment> tail);

  void PostIpReceive();
  void TakeIpReceive();
  void TakeDatagram(IpReceiveData& data);
  void TakeIcmpError(const IpReceiveData& data);
  void Deliver();
  void FinishTransmit(TransmitWrap<Family>& wrap);
  void AbortTransmit(TransmitWrap<Family>& wrap, EFI_STATUS status);

  UdpService<Family>& service_;
  service_binding::UpperChildHandle<IpProtocol> handle_;
  std::optional<ConfigData> configuration_;  // With the port that was chosen for it.
  service_binding::LowerChild<IpProtocol> ip_;
  typename Family::IpConfigData ip_settings_{};
  typename Family::IpToken ip_receive_{};
  Event ip_received_;
  bool receiving_ = false;  // A receive is posted on the IP child, and is posted again when it completes.
  bool icmp_error_pending_ = false;
  KeyValueMap receive_tokens_;
  List<TransmitWrap<Family>> transmits_;
  List<ReceivedDatagram<Family>> received_;
  size_t received_count_ = 0;
  List<ReceivedDatagram<Family>> delivered_;
};

template <class Family>
class UdpService : public service_binding::LayeredService<UdpService<Family>, UdpChild<Family>,
                                                          typename Family::IpProtocol, typename Family::Protocol> {
  using Layered = service_binding::LayeredService<UdpService<Family>, UdpChild<Family>, typename Family::IpProtocol,
                                                  typename Family::Protocol>;

 public:
  using Address = typename Family::Address;

  static constexpr uint64_t kSignature = Family::kServiceSignature;
  static constexpr const CHAR16* kDriverName = Family::kDriverName;
  static constexpr const CHAR16* kServiceName = Family::kServiceName;

  using Layered::Layered;

  Result<void> Start();
  Result<void> Stop();

  // Whether another configured child has the port at an address that overlaps this one.
  bool IsPortTaken(const UdpChild<Family>& asking, uint16_t port, const Address& station) const;
  // Called by the child that took a datagram that is not its own: the one child that answers for the destination
  // tells the sender when no child at all takes it.
  void NoteUnclaimed(UdpChild<Family>& receiver, const typename Family::IpReceiveData& datagram,
                     uint16_t destination_port, uint16_t source_port);

 private:
  void Tick();

  Event ticks_;
};

}  // namespace lumvo::firmware_core::network::udp
