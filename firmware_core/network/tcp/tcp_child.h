// The TCP service of one IP controller and its children, one body for both IP versions. A configured child holds an
// IP child of its own, which filters the protocol and addresses for it, and a session, which takes the segments of
// its ports; the service's tick runs the connections' timers for callers that only wait. What the versions do
// differently (the access point's checks, how the IP child is started, the pseudo header, the ICMP errors and the
// path node) is in the version's record, Ip4Version or Ip6Version.
#pragma once

#include "base/device_path/device_path.h"
#include "base/net/packet_buffer.h"
#include "base/services/event.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "firmware_core/network/tcp/ip_transmits.h"
#include "firmware_core/network/tcp/session.h"
#include "uefi/protocol/tcp4.h"
#include "uefi/protocol/tcp6.h"

namespace lumvo::firmware_core::network::tcp {

// IPv4's records, and what a child does differently over it.
struct Ip4Version {
  using Ip = EFI_IP4_PROTOCOL;
  using Tcp = EFI_TCP4_PROTOCOL;
  using ConfigData = EFI_TCP4_CONFIG_DATA;
  using AccessPoint = EFI_TCP4_ACCESS_POINT;
  using ConnectionState = EFI_TCP4_CONNECTION_STATE;
  using IpModeData = EFI_IP4_MODE_DATA;
  using IpToken = EFI_IP4_COMPLETION_TOKEN;
  using IpReceiveData = EFI_IP4_RECEIVE_DATA;
  using IpAddress = EFI_IPv4_ADDRESS;
  using PathNode = IPv4_DEVICE_PATH;
  using Address = uint32_t;  // Host order, as the checksums take it.

  // What the started IPv4 child says of the station.
  struct Station {
    Address address = 0;
    uint32_t maximum_packet = 0;
    EFI_IPv4_ADDRESS subnet_mask{};
  };

  static constexpr uint64_t kChildSignature = "TCP4"_signature;
  static constexpr uint64_t kServiceSignature = "TCPS"_signature;
  static constexpr const CHAR16* kServiceName = u"TCPv4 Network Service";

  // The access point's addresses and remote port; whether it is active is checked before.
  static Result<void> CheckAccessPoint(const AccessPoint& point);
  static Address RemoteOf(const AccessPoint& point);
  static Result<Station> StartIp(service_binding::LowerChild<Ip>& ip, Ip& base, const ConfigData& requested);
  // The configuration that GetModeData reports gets the station the IP child has.
  static void NoteStation(AccessPoint& point, const Station& station);
  // The node after the controller's path; the point has its station noted.
  static PathNode PathNodeOf(const AccessPoint& point, const Station& station);
  static uint16_t PseudoHeaderSum(Address source, Address destination, uint16_t length);
  // Whether a datagram is a segment from the remote, and the sum of its pseudo header.
  static bool IsFromRemote(const IpReceiveData& data, Address remote);
  static uint16_t ArrivalSum(const IpReceiveData& data, Address remote);
  static IpAddress DestinationOf(Address remote);
  // What an ICMP error about the connection's ports says of it: EFI_SUCCESS where it does not end it, or is about
  // something else.
  static EFI_STATUS UnreachableStatus(const IpReceiveData& data, Address remote, uint16_t local_port,
                                      uint16_t remote_port);
};

// The same for IPv6, whose child is bound to one source and to the remote.
struct Ip6Version {
  using Ip = EFI_IP6_PROTOCOL;
  using Tcp = EFI_TCP6_PROTOCOL;
  using ConfigData = EFI_TCP6_CONFIG_DATA;
  using AccessPoint = EFI_TCP6_ACCESS_POINT;
  using ConnectionState = EFI_TCP6_CONNECTION_STATE;
  using IpModeData = EFI_IP6_MODE_DATA;
  using IpToken = EFI_IP6_COMPLETION_TOKEN;
  using IpReceiveData = EFI_IP6_RECEIVE_DATA;
  using IpAddress = EFI_IPv6_ADDRESS;
  using PathNode = IPv6_DEVICE_PATH;
  using Address = EFI_IPv6_ADDRESS;

  // The source chosen for the IPv6 child, which is bound to it and to the remote.
  struct Station {
    Address address{};
    uint32_t maximum_packet = 0;
    uint8_t prefix_length = 0;
  };

  static constexpr uint64_t kChildSignature = "TCS6"_signature;
  static constexpr uint64_t kServiceSignature = "TCP6"_signature;
  static constexpr const CHAR16* kServiceName = u"TCPv6 Network Service";

  static Result<void> CheckAccessPoint(const AccessPoint& point);
  static Address RemoteOf(const AccessPoint& point);
  static Result<Station> StartIp(service_binding::LowerChild<Ip>& ip, Ip& base, const ConfigData& requested);
  static void NoteStation(AccessPoint& point, const Station& station);
  static PathNode PathNodeOf(const AccessPoint& point, const Station& station);
  static uint16_t PseudoHeaderSum(const Address& source, const Address& destination, uint16_t length);
  static bool IsFromRemote(const IpReceiveData& data, const Address& remote);
  static uint16_t ArrivalSum(const IpReceiveData& data, const Address& remote);
  static IpAddress DestinationOf(const Address& remote);
  static EFI_STATUS UnreachableStatus(const IpReceiveData& data, const Address& remote, uint16_t local_port,
                                      uint16_t remote_port);
};

// The fragments of a received datagram, as the packet helpers take them.
template <class ReceiveData>
std::span<const PacketFragment> FragmentsOf(const ReceiveData& data) {
  static_assert(sizeof(*data.FragmentTable) == sizeof(PacketFragment));
  return {reinterpret_cast<const PacketFragment*>(data.FragmentTable), data.FragmentCount};
}

template <class Version>
class TcpService;

template <class Version>
class TcpChild final : public ListNode<>,
                       public Implements<TcpChild<Version>, typename Version::Tcp>,
                       private SessionLink {
  using Ip = typename Version::Ip;
  using ConfigData = typename Version::ConfigData;
  // Only IPv4's protocol has Routes.
  static constexpr bool kHasRoutes = requires(typename Version::Tcp table) { table.Routes; };

 public:
  static constexpr uint64_t kSignature = Version::kChildSignature;

  explicit TcpChild(TcpService<Version>& service)
    requires kHasRoutes;
  explicit TcpChild(TcpService<Version>& service)
    requires(!kHasRoutes);
  ~TcpChild();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }
  bool Holds(EFI_HANDLE lower_child) const { return lower_child != nullptr && ip_.Handle() == lower_child; }

  bool destroying = false;

  bool IsConfigured() const { return configured_; }
  uint16_t StationPort() const { return session_.LocalPort(); }
  void Tick();

 private:
  Result<void> GetModeData(typename Version::ConnectionState* state, ConfigData* configuration,
                           typename Version::IpModeData* ip_mode,
                           EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                           EFI_SIMPLE_NETWORK_MODE* network_mode);
  Result<void> Configure(const ConfigData* configuration);
  Result<void> Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet, const EFI_IPv4_ADDRESS* mask,
                      const EFI_IPv4_ADDRESS* gateway)
    requires kHasRoutes;
  Result<void> Connect(EFI_TCP4_CONNECTION_TOKEN* token);
  Result<void> Accept(EFI_TCP4_LISTEN_TOKEN* token);
  Result<void> Transmit(EFI_TCP4_IO_TOKEN* token);
  Result<void> Receive(EFI_TCP4_IO_TOKEN* token);
  Result<void> Close(EFI_TCP4_CLOSE_TOKEN* token);
  Result<void> Cancel(EFI_TCP4_COMPLETION_TOKEN* token);
  Result<void> Poll();

  uint16_t PseudoHeaderSum(uint16_t length) const override;
  void SendDatagram(Bytes segment) override;

  Result<typename Version::Station> StartIp(const ConfigData& requested);
  Result<void> InstallPath(const typename Version::Station& station);
  void PostIpReceive();
  void TakeIpReceive();
  void Reset();

  TcpService<Version>& service_;
  service_binding::UpperChildHandle<Ip> handle_;
  TcpSession session_{*this};
  bool configured_ = false;
  ConfigData configuration_{};           // With the port and station that were chosen; the options are the session's.
  typename Version::Address station_{};  // The source of our segments.
  typename Version::Address remote_{};
  service_binding::LowerChild<Ip> ip_;
  typename Version::IpToken ip_receive_{};
  Event ip_received_;
  bool receiving_ = false;
  IpTransmits<Ip> transmits_;
  DevicePath path_;
  InstalledProtocols path_installed_;
};

template <class Version>
class TcpService : public service_binding::LayeredService<TcpService<Version>, TcpChild<Version>, typename Version::Ip,
                                                          typename Version::Tcp> {
  using Layered = service_binding::LayeredService<TcpService<Version>, TcpChild<Version>, typename Version::Ip,
                                                  typename Version::Tcp>;

 public:
  static constexpr uint64_t kSignature = Version::kServiceSignature;
  static constexpr const CHAR16* kDriverName = u"TCP Network Service Driver";
  static constexpr const CHAR16* kServiceName = Version::kServiceName;

  using Layered::Layered;

  Result<void> Start();
  Result<void> Stop();

  // Whether another configured child has the port.
  bool IsPortTaken(const TcpChild<Version>& asking, uint16_t port) const;
  // The tick runs only while a child is configured, so that an idle controller costs nothing; a configured child
  // starts it, and the tick stops itself once none is left.
  void UpdateTicks();

 private:
  void Tick();

  Event ticks_;
  bool ticking_ = false;
};

using Tcp4Child = TcpChild<Ip4Version>;
using Tcp6Child = TcpChild<Ip6Version>;
using Tcp4Service = TcpService<Ip4Version>;
using Tcp6Service = TcpService<Ip6Version>;

extern template class TcpChild<Ip4Version>;
extern template class TcpChild<Ip6Version>;
extern template class TcpService<Ip4Version>;
extern template class TcpService<Ip6Version>;

}  // namespace lumvo::firmware_core::network::tcp
