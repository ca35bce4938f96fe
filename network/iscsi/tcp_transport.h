// The session's byte stream over the core's TCP: one child of the card's TCP service for each connection, configured
// as an active endpoint, and driven by polling until each token's event has come, so that it works at any TPL that
// a caller of the pass-through may have.
#pragma once

#include <optional>

#include "base/machine/pm_timer.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "network/iscsi/transport.h"
#include "uefi/protocol/dns4.h"
#include "uefi/protocol/dns6.h"
#include "uefi/protocol/tcp4.h"
#include "uefi/protocol/tcp6.h"

namespace lumvo::network::iscsi {

// Where the initiator stands on the network. Over IPv6 only the name servers count: the IPv6 layer chooses the
// address and the routes.
struct IscsiStation {
  EFI_IPv4_ADDRESS address;
  EFI_IPv4_ADDRESS subnet_mask;
  EFI_IPv4_ADDRESS gateway;  // 0.0.0.0: no default route.
  // What DHCP named, for host names when the card's settings name no server; zero for none.
  EFI_IPv4_ADDRESS dns_servers[2];
  EFI_IPv6_ADDRESS dns6_servers[2];
};

// What the IPv6 layer gave a connection: its own address with that address's prefix length (0 when it lists none),
// and the gateway of the longest route to the target other than the default one, if any (zero for one on a link).
struct Ipv6Standing {
  EFI_IPv6_ADDRESS address;
  uint8_t prefix_length;
  std::optional<EFI_IPv6_ADDRESS> gateway;
};

// How long a name lookup may take, beyond the DNS driver's own retries.
inline constexpr uint64_t kLookUpPatience = 30 * kSecond;

// How long a new IPv6 child may wait for the layer to have an address.
inline constexpr uint64_t kIpv6AddressWait = 10 * kSecond;
// The buffers that each connection asks TCP for.
inline constexpr uint32_t kTcpBufferSize = 0x200000;

// Counts 100 ns units from the power-management timer, which it must be asked often enough not to miss a turn of
// (4.6 seconds); every wait of the transport asks it between polls.
class MonotonicClock {
 public:
  explicit MonotonicClock(PmTimer timer) : timer_(timer), last_(timer.Read()) {}
  uint64_t Now();

 private:
  PmTimer timer_;
  uint32_t last_;
  uint64_t ticks_ = 0;
};

// The stream of one session as the driver holds it: over a TCP child of the card, whose path the session's device
// extends. The image gives TcpChannel; tests give a scripted target.
class IscsiChannel : public IscsiTransport {
 public:
  virtual ~IscsiChannel() = default;
  // The TCP child of the current connection; null without one.
  virtual EFI_HANDLE Child() const = 0;
  // Of the current IPv6 connection; EFI_ABORTED when its IP child is not configured.
  virtual Result<Ipv6Standing> StandingTowards(const EFI_IPv6_ADDRESS& target) = 0;
};

class TcpChannel final : public IscsiChannel {
 public:
  TcpChannel(EFI_HANDLE controller, EFI_HANDLE image, bool ipv6, const IscsiStation& station, MonotonicClock& clock);
  TcpChannel(const TcpChannel&) = delete;
  TcpChannel& operator=(const TcpChannel&) = delete;
  ~TcpChannel() { CloseTcpChannel(); }

  uint64_t Now() override { return clock_.Now(); }
  Result<void> Connect(const IscsiPortal& portal, uint64_t timeout) override;
  Result<void> Send(std::span<const Bytes> pieces) override;
  Result<void> Receive(MutableBytes bytes, uint64_t deadline) override;
  void Disconnect() override;
  Result<void> LookUpHostName(std::string_view name, bool ipv6, MutableBytes address) override;

  EFI_HANDLE Child() const override { return child_; }
  Result<Ipv6Standing> StandingTowards(const EFI_IPv6_ADDRESS& target) override;

 private:
  // The two protocols share their tokens and, but for IPv4's routes, their members' shapes.
  EFI_STATUS CallConnect();
  EFI_STATUS CallTransmit(EFI_TCP4_IO_TOKEN& token);
  EFI_STATUS CallReceive(EFI_TCP4_IO_TOKEN& token);
  EFI_STATUS CallClose();
  EFI_STATUS CallCancel(EFI_TCP4_COMPLETION_TOKEN& token);
  EFI_STATUS CallPoll();

  Result<void> OpenTcpChannel(const IscsiPortal& portal);
  Result<void> ConfigureIpv4(const IscsiPortal& portal);
  Result<void> ConfigureIpv6(const IscsiPortal& portal);
  void CloseTcpChannel();
  // Polls until the flag is up. At the deadline (unless it is kNoDeadline) a token still pending is cancelled and
  // the wait is EFI_TIMEOUT; one that completed meanwhile counts as done.
  Result<void> WaitFor(const volatile bool& done, EFI_TCP4_COMPLETION_TOKEN& token, uint64_t deadline);

  EFI_HANDLE controller_;
  EFI_HANDLE image_;
  bool ipv6_;
  IscsiStation station_;
  MonotonicClock& clock_;

  EFI_HANDLE child_ = nullptr;
  OpenedProtocol<EFI_TCP4_PROTOCOL> tcp4_;
  OpenedProtocol<EFI_TCP6_PROTOCOL> tcp6_;
  bool configured_ = false;
  EFI_TCP4_OPTION options_{};

  volatile bool connect_done_ = false;
  volatile bool transmit_done_ = false;
  volatile bool receive_done_ = false;
  volatile bool close_done_ = false;
  Event connect_event_;
  Event transmit_event_;
  Event receive_event_;
  Event close_event_;
  EFI_TCP4_CONNECTION_TOKEN connect_token_{};
  EFI_TCP4_IO_TOKEN transmit_token_{};
  EFI_TCP4_IO_TOKEN receive_token_{};
  EFI_TCP4_CLOSE_TOKEN close_token_{};
  EFI_TCP4_RECEIVE_DATA receive_data_{};
};

}  // namespace lumvo::network::iscsi
