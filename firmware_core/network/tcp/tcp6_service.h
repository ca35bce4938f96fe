// The TCP service of one IPv6 controller and its children. A configured child holds an IPv6 child bound to the
// remote address and to one source of the layer's, so that the pseudo header of every segment is known, and a
// session, which takes the segments of its ports.
#pragma once

#include "base/device_path/device_path.h"
#include "base/services/event.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "firmware_core/network/tcp/ip_transmits.h"
#include "firmware_core/network/tcp/session.h"
#include "uefi/protocol/tcp6.h"

namespace lumvo::firmware_core::network::tcp {

class Tcp6Service;

class Tcp6Child final : public ListNode<>, public Implements<Tcp6Child, EFI_TCP6_PROTOCOL>, private SessionLink {
 public:
  static constexpr uint64_t kSignature = "TCS6"_signature;
  static constexpr size_t kTransmitLimit = 256;

  explicit Tcp6Child(Tcp6Service& service);
  ~Tcp6Child();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }
  bool Holds(EFI_HANDLE lower_child) const { return lower_child != nullptr && ip_.Handle() == lower_child; }

  bool destroying = false;

  bool IsConfigured() const { return configured_; }
  uint16_t StationPort() const { return session_.LocalPort(); }
  void Tick();

 private:
  Result<void> GetModeData(EFI_TCP6_CONNECTION_STATE* state, EFI_TCP6_CONFIG_DATA* configuration,
                           EFI_IP6_MODE_DATA* ip_mode, EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                           EFI_SIMPLE_NETWORK_MODE* network_mode);
  Result<void> Configure(const EFI_TCP6_CONFIG_DATA* configuration);
  Result<void> Connect(EFI_TCP6_CONNECTION_TOKEN* token);
  Result<void> Accept(EFI_TCP6_LISTEN_TOKEN* token);
  Result<void> Transmit(EFI_TCP6_IO_TOKEN* token);
  Result<void> Receive(EFI_TCP6_IO_TOKEN* token);
  Result<void> Close(EFI_TCP6_CLOSE_TOKEN* token);
  Result<void> Cancel(EFI_TCP6_COMPLETION_TOKEN* token);
  Result<void> Poll();

  uint16_t PseudoHeaderSum(uint16_t length) const override;
  void SendDatagram(Bytes segment) override;

  Result<void> StartIp(const EFI_TCP6_CONFIG_DATA& requested, uint32_t& maximum_packet, uint8_t& prefix_length);
  Result<void> InstallPath(uint8_t prefix_length);
  void PostIpReceive();
  void TakeIpReceive();
  void TakeIcmpError(const EFI_IP6_RECEIVE_DATA& data);
  void Reset();

  Tcp6Service& service_;
  service_binding::UpperChildHandle<EFI_IP6_PROTOCOL> handle_;
  TcpSession session_{*this};
  bool configured_ = false;
  EFI_TCP6_CONFIG_DATA configuration_{};  // With the port and source that were chosen.
  EFI_IPv6_ADDRESS station_{};
  EFI_IPv6_ADDRESS remote_{};
  service_binding::LowerChild<EFI_IP6_PROTOCOL> ip_;
  EFI_IP6_COMPLETION_TOKEN ip_receive_{};
  Event ip_received_;
  bool receiving_ = false;
  IpTransmits<EFI_IP6_PROTOCOL> transmits_;
  DevicePath path_;
  InstalledProtocols path_installed_;
};

class Tcp6Service
    : public service_binding::LayeredService<Tcp6Service, Tcp6Child, EFI_IP6_PROTOCOL, EFI_TCP6_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "TCP6"_signature;
  static constexpr const CHAR16* kDriverName = u"TCP Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"TCPv6 Network Service";

  using LayeredService::LayeredService;

  Result<void> Start();
  Result<void> Stop();

  bool IsPortTaken(const Tcp6Child& asking, uint16_t port) const;
  // The tick runs only while a child is configured, so that an idle controller costs nothing; a configured child
  // starts it, and the tick stops itself once none is left.
  void UpdateTicks();

 private:
  void Tick();

  Event ticks_;
  bool ticking_ = false;
};

}  // namespace lumvo::firmware_core::network::tcp
