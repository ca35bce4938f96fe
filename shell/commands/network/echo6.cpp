// The IPv6 echo child and the choice of its interface.
#include "shell/commands/network/echo6.h"

#include "base/net/address.h"
#include "base/net/interface_info.h"
#include "base/net/media.h"
#include "base/services/protocol.h"
#include "shell/lib/print.h"

namespace lumvo::shell::commands::network {
namespace {

constexpr uint8_t kIcmpv6Protocol = 58;
constexpr uint8_t kEchoRequestType = 128, kEchoReplyType = 129;
constexpr uint8_t kHopLimit = 128;

struct Ipv6PingRequest : PingRequest {
  EFI_STATUS TokenStatus() const override { return token.Status; }

  EFI_IP6_TRANSMIT_DATA transmit{};
  EFI_IP6_COMPLETION_TOKEN token{};
};

Ipv6PingRequest& Of(PingRequest& request) { return static_cast<Ipv6PingRequest&>(request); }

bool Equal(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(BytesOf(first), BytesOf(second));
}

// The address of the interface that sends for the source, if it can.
std::optional<EFI_IPv6_ADDRESS> SourceOn(const Ip6InterfaceInfo& info, const EFI_IPv6_ADDRESS& source) {
  for (const EFI_IP6_ADDRESS_INFO& held : info.Addresses()) {
    if (IsIpv6AddressZero(source) ? !IsIpv6AddressZero(held.Address) && !IsIpv6AddressLinkLocal(held.Address)
                                  : Equal(held.Address, source)) {
      return held.Address;
    }
  }
  return std::nullopt;
}

}  // namespace

Result<std::optional<Ipv6Interface>> ChooseIpv6Interface(const EFI_IPv6_ADDRESS& source,
                                                         const Ipv6InterfaceRules& rules) {
  const auto handles = HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid);
  if (!handles || handles->empty()) return EFI_ABORTED;
  const bool any_source = IsIpv6AddressZero(source);
  for (const EFI_HANDLE handle : *handles) {
    if (any_source && !QueryMediaState(handle).value_or(kMediaPresent).IsPresent()) continue;
    auto* binding =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(TRY(ProtocolOn(handle, EFI_IP6_PROTOCOL::kServiceBindingGuid)));
    auto* settings = TRY(ProtocolOn<EFI_IP6_CONFIG_PROTOCOL>(handle));
    const auto info = Ip6InterfaceInfo::Read(*settings);
    if (!info && info.error() == EFI_NOT_STARTED && rules.skips_not_started) continue;
    if (!info) return Fail(info.error(), rules.get_data_failed, info.error());
    if (const auto chosen = SourceOn(*info, source)) return Ipv6Interface{handle, binding, *chosen};
  }
  return std::nullopt;
}

Ipv6EchoChild::~Ipv6EchoChild() {
  if (ip_ != nullptr && receive_event_) Ignore(ip_->Cancel(ip_, &receive_token_));
  receive_event_.Close();
  if (ip_ != nullptr) Ignore(BootServices().CloseProtocol(child_, &EFI_IP6_PROTOCOL::kGuid, ImageHandle(), child_));
  if (child_ != nullptr) Ignore(interface_.binding->DestroyChild(interface_.binding, child_));
}

Result<void> Ipv6EchoChild::Create(Message<"r"> configure_failed) {
  TRY(interface_.binding->CreateChild(interface_.binding, &child_));
  void* ip = nullptr;
  TRY(BootServices().OpenProtocol(child_, &EFI_IP6_PROTOCOL::kGuid, &ip, ImageHandle(), child_,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL));
  ip_ = static_cast<EFI_IP6_PROTOCOL*>(ip);
  const EFI_IP6_CONFIG_DATA configuration{
      .DefaultProtocol = kIcmpv6Protocol,
      .AcceptIcmpErrors = true,
      .DestinationAddress = target_,
      .StationAddress = interface_.source,
      .HopLimit = kHopLimit,
  };
  if (const EFI_STATUS status = ip_->Configure(ip_, &configuration); EFI_ERROR(status)) {
    return Fail(status, configure_failed, status);
  }
  receive_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Ipv6EchoChild::OnPing6Reply>(*this)));
  receive_token_.Event = receive_event_.Get();
  return {};
}

uint8_t Ipv6EchoChild::RequestType() const { return kEchoRequestType; }

// The destination is the one the child was configured with.
Result<Box<PingRequest>> Ipv6EchoChild::MakeRequest(Buffer payload, Event event) {
  Box<Ipv6PingRequest> request = TRY(MakeBox<Ipv6PingRequest>());
  request->payload = std::move(payload);
  request->event = std::move(event);
  request->transmit = {
      .DataLength = static_cast<uint32_t>(request->payload.size()),
      .FragmentCount = 1,
      .FragmentTable = {{static_cast<uint32_t>(request->payload.size()), request->payload.data()}},
  };
  request->token = {.Event = request->event.Get(), .Status = EFI_ABORTED, .Packet = {.TxData = &request->transmit}};
  return Box<PingRequest>(std::move(request));
}

EFI_STATUS Ipv6EchoChild::Transmit(PingRequest& request) { return ip_->Transmit(ip_, &Of(request).token); }

void Ipv6EchoChild::Cancel(PingRequest& request) { Ignore(ip_->Cancel(ip_, &Of(request).token)); }

EFI_STATUS Ipv6EchoChild::Receive() {
  receive_token_.Status = EFI_ABORTED;
  receive_token_.Packet.RxData = nullptr;
  return ip_->Receive(ip_, &receive_token_);
}

// What arrived is read and given back before the token is posted again.
void Ipv6EchoChild::OnPing6Reply() {
  EFI_IP6_RECEIVE_DATA* received = receive_token_.Packet.RxData;
  if (receive_token_.Status == EFI_ABORTED || received == nullptr || session_ == nullptr) return;
  const std::optional<EchoReply> reply = ReadReply(*received);
  Ignore(BootServices().SignalEvent(received->RecycleSignal));
  session_->OnReceived(reply);
}

std::optional<EchoReply> Ipv6EchoChild::ReadReply(const EFI_IP6_RECEIVE_DATA& received) const {
  if (received.DataLength != payload_size_ || received.Header == nullptr) return std::nullopt;
  if (received.HeaderLength < sizeof(EFI_IP6_HEADER)) return std::nullopt;
  const EFI_IP6_HEADER& header = *received.Header;
  if (header.NextHeader != kIcmpv6Protocol) return std::nullopt;
  if (!IsIpv6Multicast(target_) && !Equal(header.SourceAddress, target_)) return std::nullopt;
  const auto echo = GatherEchoHeader(std::span(received.FragmentTable, received.FragmentCount));
  if (!echo || echo->type != kEchoReplyType || echo->code != 0) return std::nullopt;
  return EchoReply{received.DataLength, echo->sequence, echo->stamp, header.HopLimit};
}

}  // namespace lumvo::shell::commands::network
