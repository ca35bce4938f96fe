// The DHCPv6 service of one controller and its children. Each child runs its own exchanges through a UDP child of
// its own at port 546 of the link-local address, so that the IPv6 layer's child and a boot path's child can work side
// by side; each tells its answers apart by their transaction ids. Leases are not renewed.
#pragma once

#include <optional>

#include "base/services/event.h"
#include "firmware_core/network/dhcp6/messages.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "uefi/protocol/dhcp6.h"
#include "uefi/protocol/udp6.h"

namespace lumvo::firmware_core::network::dhcp6 {

class Dhcp6Service;

// A packet record in a buffer of its own, whose room is its length.
class OwnedPacket {
 public:
  static constexpr size_t kRecordHeader = offsetof(EFI_DHCP6_PACKET, Dhcp6);

  static Result<OwnedPacket> Of(Bytes message);
  // A copy of a caller's record: EFI_INVALID_PARAMETER when its length is below a header or above its room.
  static Result<OwnedPacket> CopyOf(const EFI_DHCP6_PACKET& packet);

  EFI_DHCP6_PACKET* Get() { return empty() ? nullptr : reinterpret_cast<EFI_DHCP6_PACKET*>(buffer_.data()); }
  Bytes Message() const { return Bytes(buffer_).subspan(kRecordHeader); }
  Bytes Whole() const { return buffer_; }
  bool empty() const { return buffer_.empty(); }

 private:
  Buffer buffer_;
};

// The message bytes of a record, when its length lies within its room and holds at least the header.
Result<Bytes> MessageOf(const EFI_DHCP6_PACKET& packet);

// Retransmission as the protocol describes it: each wait twice the last, within a tenth either way, up to a longest
// wait, a number of sends and a total duration; 0 for no such limit. Times in milliseconds.
class Retransmission {
 public:
  Retransmission() = default;
  explicit Retransmission(const EFI_DHCP6_RETRANSMISSION& parameters, bool first_wait_longer = false)
      : parameters_(parameters), first_wait_longer_(first_wait_longer) {}

  // The wait after the next send; none when the limits forbid another send.
  std::optional<uint64_t> Next();
  // Milliseconds since the first send, in the waits that have passed.
  uint64_t Elapsed() const { return elapsed_; }
  // Whether the first wait is still running.
  bool InFirstWait() const { return sent_ == 1; }

 private:
  EFI_DHCP6_RETRANSMISSION parameters_{};
  bool first_wait_longer_ = false;
  uint32_t sent_ = 0;
  uint64_t wait_ = 0;     // The last wait.
  uint64_t elapsed_ = 0;  // The waits before the last.
};

// The caller's configuration, copied, with what the copy points to.
struct OwnedConfiguration {
  EFI_DHCP6_CONFIG_DATA data{};
  Buffer option_bytes;
  Vector<EFI_DHCP6_PACKET_OPTION*> options;
  EFI_DHCP6_RETRANSMISSION solicit{};
};

class Dhcp6Child : public ListNode<>, public Implements<Dhcp6Child, EFI_DHCP6_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DHC6"_signature;

  explicit Dhcp6Child(Dhcp6Service& service);
  ~Dhcp6Child();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return handle_.Get(); }
  bool Holds(EFI_HANDLE lower_child) const { return lower_child != nullptr && udp_.Handle() == lower_child; }

  bool destroying = false;

 private:
  enum class Phase : uint8_t { kIdle, kSoliciting, kRequesting, kDeclining, kInformation };

  Result<void> GetModeData(EFI_DHCP6_MODE_DATA* mode, EFI_DHCP6_CONFIG_DATA* configuration);
  Result<void> Configure(const EFI_DHCP6_CONFIG_DATA* configuration);
  Result<void> Start();
  Result<void> InfoRequest(BOOLEAN send_client_id, EFI_DHCP6_PACKET_OPTION* option_request, uint32_t option_count,
                           EFI_DHCP6_PACKET_OPTION** option_list, EFI_DHCP6_RETRANSMISSION* retransmission,
                           EFI_EVENT timeout_event, EFI_DHCP6_INFO_CALLBACK reply_callback, void* context);
  Result<void> Decline(uint32_t address_count, const EFI_IPv6_ADDRESS* addresses);
  Result<void> Stop();
  Result<void> Parse(const EFI_DHCP6_PACKET* packet, uint32_t* option_count, EFI_DHCP6_PACKET_OPTION** options);

  // Opens the port at the link-local address; EFI_NO_MAPPING while there is none that is usable.
  Result<void> OpenPort();
  void ClosePort();
  void PostReceive();
  std::optional<Buffer> TakeReceived();
  // Waits for the exchange that has begun to end, unless its end is to be signalled.
  Result<void> Run(bool signalled);
  // Takes what arrived and what timed out; the exchange's notifications and the blocking calls both call it.
  void Advance();
  void Take(Bytes bytes);
  void TakeAdvertise(const Dhcp6ServerMessage& message, Bytes bytes);
  void SelectAdvertise();
  void TakeReply(const Dhcp6ServerMessage& message, Bytes bytes);
  void TakeInformation(const Dhcp6ServerMessage& message, Bytes bytes);
  void TimeOut();

  void Solicit();
  void Request();
  // Sends the exchange's message again, or ends the exchange when its limits are reached.
  void Transmit();
  EFI_STATUS Call(EFI_DHCP6_EVENT event, EFI_DHCP6_PACKET* packet, EFI_DHCP6_PACKET** replacement);
  Result<Buffer> BuildMessage() const;
  void Finish(EFI_STATUS status);
  void DropDeclined();
  void ForgetLease();
  Bytes ClientId() const;
  uint32_t FreshTransactionId() const;

  Dhcp6Service& service_;
  service_binding::UpperChildHandle<EFI_UDP6_PROTOCOL> handle_;
  std::optional<OwnedConfiguration> configuration_;
  Buffer duid_;

  // The exchange.
  Phase phase_ = Phase::kIdle;
  uint32_t transaction_id_ = 0;
  Retransmission retransmission_;
  Retransmission solicit_;                // Carries on while requests fail and soliciting begins again.
  std::optional<OwnedPacket> candidate_;  // The most preferred advertisement that leases an address.
  uint8_t candidate_preference_ = 0;
  bool caller_waits_ = false;  // The caller let an advertisement wait: the exchange collects until the wait ends.
  std::optional<OwnedPacket> chosen_;
  Buffer server_id_;
  Vector<Dhcp6IaAddress> declined_;
  // An information request's parts.
  bool send_client_id_ = false;
  Buffer information_options_;
  EFI_DHCP6_INFO_CALLBACK information_callback_ = nullptr;
  void* information_context_ = nullptr;

  EFI_EVENT completion_ = nullptr;
  bool finished_ = true;
  EFI_STATUS outcome_ = EFI_SUCCESS;
  bool advancing_ = false;
  Event deadline_;
  Event ticks_;
  service_binding::LowerChild<EFI_UDP6_PROTOCOL> udp_;
  EFI_UDP6_COMPLETION_TOKEN receive_{};
  Event received_;
  EFI_UDP6_COMPLETION_TOKEN transmit_{};
  Event sent_;
  EFI_UDP6_SESSION_DATA session_{};
  EFI_UDP6_TRANSMIT_DATA transmit_data_{};
  std::optional<OwnedPacket> outgoing_;

  // The lease.
  EFI_DHCP6_STATE state_ = Dhcp6Init;
  Vector<Dhcp6IaAddress> addresses_;
  std::optional<OwnedPacket> reply_;
};

class Dhcp6Service
    : public service_binding::LayeredService<Dhcp6Service, Dhcp6Child, EFI_UDP6_PROTOCOL, EFI_DHCP6_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DH6S"_signature;
  static constexpr const CHAR16* kDriverName = u"DHCP6 Protocol Driver";
  static constexpr const CHAR16* kServiceName = u"DHCPv6 Network Service";

  using LayeredService::LayeredService;
};

}  // namespace lumvo::firmware_core::network::dhcp6
