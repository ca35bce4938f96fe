// The TCP service of one IPv4 controller and its children. A configured child holds an IPv4 child, which filters the
// protocol and addresses for it, and a session, which takes the segments of its ports; the service's tick runs the
// connections' timers for callers that only wait.
#pragma once

#include "base/device_path/device_path.h"
#include "base/services/event.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "firmware_core/network/tcp/ip_transmits.h"
#include "firmware_core/network/tcp/session.h"
#include "uefi/protocol/tcp4.h"

namespace lumvo::firmware_core::network::tcp {

class Tcp4Service;

class Tcp4Child final : public ListNode<>, public Implements<Tcp4Child, EFI_TCP4_PROTOCOL>, private SessionLink {
 public:
  static constexpr uint64_t kSignature = "TCP4"_signature;

  explicit Tcp4Child(Tcp4Service& service);
  ~Tcp4Child();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }
  bool Holds(EFI_HANDLE lower_child) const { return lower_child != nullptr && ip_.Handle() == lower_child; }

  bool destroying = false;

  bool IsConfigured() const { return configured_; }
  uint16_t StationPort() const { return session_.LocalPort(); }
  void Tick();

 private:
  Result<void> GetModeData(EFI_TCP4_CONNECTION_STATE* state, EFI_TCP4_CONFIG_DATA* configuration,
                           EFI_IP4_MODE_DATA* ip_mode, EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                           EFI_SIMPLE_NETWORK_MODE* network_mode);
  Result<void> Configure(const EFI_TCP4_CONFIG_DATA* configuration);
  Result<void> Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet, const EFI_IPv4_ADDRESS* mask,
                      const EFI_IPv4_ADDRESS* gateway);
  Result<void> Connect(EFI_TCP4_CONNECTION_TOKEN* token);
  Result<void> Accept(EFI_TCP4_LISTEN_TOKEN* token);
  Result<void> Transmit(EFI_TCP4_IO_TOKEN* token);
  Result<void> Receive(EFI_TCP4_IO_TOKEN* token);
  Result<void> Close(EFI_TCP4_CLOSE_TOKEN* token);
  Result<void> Cancel(EFI_TCP4_COMPLETION_TOKEN* token);
  Result<void> Poll();

  uint16_t PseudoHeaderSum(uint16_t length) const override;
  void SendDatagram(Bytes segment) override;

  Result<void> CheckConfiguration(const EFI_TCP4_CONFIG_DATA& requested) const;
  Result<void> StartIp(const EFI_TCP4_CONFIG_DATA& requested);
  Result<void> InstallPath();
  uint32_t CurrentStation() const;
  void PostIpReceive();
  void TakeIpReceive();
  void TakeIcmpError(const EFI_IP4_RECEIVE_DATA& data);
  void Reset();

  Tcp4Service& service_;
  service_binding::UpperChildHandle<EFI_IP4_PROTOCOL> handle_;
  TcpSession session_{*this};
  bool configured_ = false;
  EFI_TCP4_CONFIG_DATA configuration_{};  // With the port that was chosen; the options are the session's.
  uint32_t station_ = 0;                  // The source of our segments, host order.
  uint32_t remote_ = 0;
  service_binding::LowerChild<EFI_IP4_PROTOCOL> ip_;
  EFI_IP4_COMPLETION_TOKEN ip_receive_{};
  Event ip_received_;
  bool receiving_ = false;
  IpTransmits<EFI_IP4_PROTOCOL> transmits_;
  DevicePath path_;
  InstalledProtocols path_installed_;
};

class Tcp4Service
    : public service_binding::LayeredService<Tcp4Service, Tcp4Child, EFI_IP4_PROTOCOL, EFI_TCP4_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "TCPS"_signature;
  static constexpr const CHAR16* kDriverName = u"TCP Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"TCPv4 Network Service";

  using LayeredService::LayeredService;

  Result<void> Start();
  Result<void> Stop();

  // Whether another configured child has the port.
  bool IsPortTaken(const Tcp4Child& asking, uint16_t port) const;
  // The tick runs only while a child is configured, so that an idle controller costs nothing; a configured child
  // starts it, and the tick stops itself once none is left.
  void UpdateTicks();

 private:
  void Tick();

  Event ticks_;
  bool ticking_ = false;
};

}  // namespace lumvo::firmware_core::network::tcp
