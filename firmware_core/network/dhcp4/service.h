// The DHCPv4 service of one controller and its children. One child at a time is configured; it runs its exchange
// through the service's own UDP child, at port 68 of 0.0.0.0, and keeps the lease that it took until it is stopped or
// configured away. Leases are not renewed.
#pragma once

#include <optional>

#include "base/services/event.h"
#include "firmware_core/network/dhcp4/messages.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "uefi/protocol/udp4.h"

namespace lumvo::firmware_core::network::dhcp4 {

class Dhcp4Service;

// The caller's configuration, copied, with the tables that the copy points to.
struct OwnedConfiguration {
  EFI_DHCP4_CONFIG_DATA data{};
  Vector<uint32_t> discover_timeouts;
  Vector<uint32_t> request_timeouts;
  Buffer option_bytes;
  Vector<EFI_DHCP4_PACKET_OPTION*> options;
};

class Dhcp4Child : public ListNode<>, public Implements<Dhcp4Child, EFI_DHCP4_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DHCP"_signature;

  explicit Dhcp4Child(Dhcp4Service& service);
  ~Dhcp4Child();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }
  bool Holds(EFI_HANDLE /*lower_child*/) const { return false; }

  bool destroying = false;

 private:
  enum class Phase : uint8_t { kIdle, kSelecting, kRequesting, kRebooting };

  Result<void> GetModeData(EFI_DHCP4_MODE_DATA& mode);
  Result<void> Configure(const EFI_DHCP4_CONFIG_DATA* configuration);
  Result<void> Start(EFI_EVENT completion);
  Result<void> Stop();
  Result<void> Parse(EFI_DHCP4_PACKET& packet, uint32_t& option_count, EFI_DHCP4_PACKET_OPTION** options);

  Result<OwnedConfiguration> CopyConfiguration(const EFI_DHCP4_CONFIG_DATA& requested) const;
  Result<void> OpenPort();
  void ClosePort();
  void PostReceive();
  std::optional<Buffer> TakeReceived();
  // Takes what arrived and what timed out; the exchange's notifications and the blocking Start both call it.
  void Advance();
  void Take(const Reply& reply, Bytes bytes);
  void TakeOffer(const Reply& offer, Bytes bytes);
  void SelectOffer();
  void TakeAcknowledgement(const Reply& reply, Bytes bytes);

  void Discover();
  void Request();
  void NextTry();
  EFI_STATUS Call(EFI_DHCP4_EVENT event, EFI_DHCP4_PACKET* packet, EFI_DHCP4_PACKET** replacement);
  // False when the exchange ended on the way.
  Result<bool> Send(Dhcp4MessageType type, EFI_DHCP4_EVENT event, uint32_t requested, uint32_t server);
  void ArmDeadline(uint32_t seconds);
  void Finish(EFI_STATUS status);
  void ForgetLease();

  Dhcp4Service& service_;
  service_binding::UpperChildHandle<EFI_UDP4_PROTOCOL> handle_;
  std::optional<OwnedConfiguration> configuration_;
  EFI_DHCP4_STATE state_ = Dhcp4Stopped;

  // The exchange.
  Phase phase_ = Phase::kIdle;
  ClientIdentity identity_;
  uint32_t try_ = 0;
  uint32_t request_try_ = 0;
  std::optional<OwnedPacket> candidate_;  // The first offer of an address that the caller let wait.
  std::optional<OwnedPacket> chosen_;
  uint32_t chosen_server_ = 0;
  EFI_STATUS refusal_ = EFI_TIMEOUT;  // What ends the exchange when the tries run out.
  EFI_EVENT completion_ = nullptr;
  bool finished_ = true;
  EFI_STATUS outcome_ = EFI_SUCCESS;
  bool advancing_ = false;
  bool port_open_ = false;
  Event deadline_;
  Event ticks_;
  EFI_UDP4_COMPLETION_TOKEN receive_{};
  Event received_;
  EFI_UDP4_COMPLETION_TOKEN transmit_{};
  Event sent_;
  bool sent_flag_ = false;
  EFI_UDP4_SESSION_DATA session_{};
  EFI_UDP4_TRANSMIT_DATA transmit_data_{};
  std::optional<OwnedPacket> outgoing_;

  // The lease.
  Lease lease_;
  EFI_MAC_ADDRESS mac_{};
  std::optional<OwnedPacket> reply_;
};

class Dhcp4Service
    : public service_binding::LayeredService<Dhcp4Service, Dhcp4Child, EFI_UDP4_PROTOCOL, EFI_DHCP4_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DHCS"_signature;
  static constexpr const CHAR16* kDriverName = u"DHCP Protocol Driver";
  static constexpr const CHAR16* kServiceName = u"DHCPv4 Network Service";

  using LayeredService::LayeredService;

  // The one configured child; others are refused until it lets go.
  Dhcp4Child* active = nullptr;
};

}  // namespace lumvo::firmware_core::network::dhcp4
