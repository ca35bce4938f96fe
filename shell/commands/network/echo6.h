// Echo over IPv6, for ping's hidden -_ip6 and for ping6: choosing the interface and the source, and a child of the
// IPv6 layer configured for ICMPv6 towards the target.
#pragma once

#include <optional>

#include "shell/commands/network/echo.h"
#include "uefi/protocol/ip6_config.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::shell::commands::network {

struct Ipv6Interface {
  EFI_HANDLE handle;
  EFI_SERVICE_BINDING_PROTOCOL* binding;
  EFI_IPv6_ADDRESS source;  // The given one, or the first of the interface's that is neither :: nor link-local.
};

// Where the two commands differ in choosing.
struct Ipv6InterfaceRules {
  // ping passes over an interface that is not running; ping6 gives up there as at any other answer.
  bool skips_not_started;
  Message<"r"> get_data_failed;
};

// The first interface that can send for the source: the one that holds it, or, for ::, one with its link and an
// address of its own. Nothing if none can; an error, already told, if an interface could not be asked.
Result<std::optional<Ipv6Interface>> ChooseIpv6Interface(const EFI_IPv6_ADDRESS& source,
                                                         const Ipv6InterfaceRules& rules);

// A child of the IPv6 layer, configured for ICMPv6 from the source to the target, and removed with this. The layer
// fills in the checksum.
class Ipv6EchoChild final : public EchoChild {
 public:
  Ipv6EchoChild(const Ipv6Interface& interface, const EFI_IPv6_ADDRESS& target, uint32_t payload_size)
      : interface_(interface), target_(target), payload_size_(payload_size) {}
  ~Ipv6EchoChild() override;

  Result<void> Create(Message<"r"> configure_failed);

  uint8_t RequestType() const override;
  Result<Box<PingRequest>> MakeRequest(Buffer payload, Event event) override;
  EFI_STATUS Transmit(PingRequest& request) override;
  void Cancel(PingRequest& request) override;
  EFI_STATUS Receive() override;
  void Poll() override { Ignore(ip_->Poll(ip_)); }

 private:
  void OnPing6Reply();
  std::optional<EchoReply> ReadReply(const EFI_IP6_RECEIVE_DATA& received) const;

  const Ipv6Interface interface_;
  const EFI_IPv6_ADDRESS target_;
  const uint32_t payload_size_;
  EFI_HANDLE child_ = nullptr;
  EFI_IP6_PROTOCOL* ip_ = nullptr;
  Event receive_event_;
  EFI_IP6_COMPLETION_TOKEN receive_token_{};
};

}  // namespace lumvo::shell::commands::network
