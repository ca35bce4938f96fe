// The HTTP service of one controller and its children. A child keeps one TCP connection, over IPv4 or IPv6 as it was
// configured, and one message at a time: a request goes out, its response head is read and checked whole, and its
// body is handed on raw, straight into the caller's buffers, until the length or the chunk framing says it ended.
// The connection carries the next request when the server keeps it and the last body was read to its end.
#pragma once

#include <optional>
#include <type_traits>

#include "base/containers/vector.h"
#include "base/services/event.h"
#include "firmware_core/network/http/message.h"
#include "firmware_core/network/http/request.h"
#include "firmware_core/network/http/tls_stage.h"
#include "firmware_core/network/service_binding/layered_driver.h"
#include "uefi/protocol/dns4.h"
#include "uefi/protocol/dns6.h"
#include "uefi/protocol/http.h"
#include "uefi/protocol/tcp4.h"
#include "uefi/protocol/tcp6.h"

namespace lumvo::firmware_core::network::http {

template <class Tcp>
class HttpServiceOn;

// What a child knows of its service: where it is, as whom it opens, and the service's own TCP child, of either
// version, which the child's handle holds open.
struct HttpServiceOfChild {
  EFI_HANDLE controller;
  EFI_HANDLE agent;
  EFI_HANDLE base;
  bool base_is_tcp6;
};

class HttpChild : public ListNode<>, public Implements<HttpChild, EFI_HTTP_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "HTTP"_signature;

  template <class Tcp>
  explicit HttpChild(HttpServiceOn<Tcp>& service)
      : HttpChild(HttpServiceOfChild{.controller = service.Controller(),
                                     .agent = service.Agent(),
                                     .base = service.BaseHandle(),
                                     .base_is_tcp6 = std::is_same_v<Tcp, EFI_TCP6_PROTOCOL>}) {}
  explicit HttpChild(const HttpServiceOfChild& service);
  ~HttpChild();

  Result<void> InstallOn(EFI_HANDLE& handle);
  Result<void> Uninstall();
  EFI_HANDLE Handle() const { return service_.base_is_tcp6 ? handle6_.Get() : handle_.Get(); }
  bool Holds(EFI_HANDLE lower_child) const;

  bool destroying = false;

 private:
  // Where the child's one message stands.
  enum class Message : uint8_t {
    kNone,     // No request since the last message ended.
    kHeadDue,  // A request went, or is going; its response head is still to be read.
    kBody,     // The head was read; its body goes on.
    kEnded,    // The body was read to its end.
  };
  enum class Link : uint8_t { kClosed, kResolving, kConnecting, kSecuring, kOpen };

  Result<void> GetModeData(EFI_HTTP_CONFIG_DATA* configuration);
  Result<void> Configure(const EFI_HTTP_CONFIG_DATA* configuration);
  Result<void> Request(EFI_HTTP_TOKEN* token);
  Result<void> Cancel(EFI_HTTP_TOKEN* token);
  Result<void> Response(EFI_HTTP_TOKEN* token);
  Result<void> Poll();

  // The steps of a request, each started when the one before completes.
  Result<void> Open(const RequestUrl& url);
  Result<void> Resolve(AsciiText host);
  void TakeResolved();
  Result<void> Connect();
  void AddGateways();
  void TakeConnected();
  // https: the handshake over the new connection, whose flights go one at a time.
  Result<void> StartTls();
  void TakeHandshake(EFI_STATUS status, Bytes arrived);
  void TakeHandshakeTimeOut();
  Result<void> TransmitHandshake(Bytes flight);
  void TakeHandshakeSent();
  // A failure that ends the message: the connection goes and the request and response tokens get its status.
  void AbandonMessage(EFI_STATUS status);
  Result<void> Send();
  void TakeSent();
  // Hands the whole of a buffer to the connection with one of the child's transmit tokens, whose event is `sent`.
  Result<void> TransmitWhole(Buffer& bytes, EFI_TCP4_TRANSMIT_DATA& data, EFI_TCP4_IO_TOKEN& token, EFI_EVENT sent);

  // The response: what has arrived is served to the waiting token, and more is asked for when that is not enough.
  void Serve();
  Result<void> ServeHead();
  Result<void> ServeBody();
  void PostReceive(MutableBytes into, bool into_callers);
  void TakeReceived();
  Result<void> TakeHead(size_t size);
  size_t TakeBodyBytes(Bytes arrived, EFI_HTTP_MESSAGE& message, Result<void>& outcome);

  void FinishRequest(EFI_STATUS status);
  void FinishResponse(EFI_STATUS status);
  // The connection goes at once; tokens of the layers below are given up and the next request opens a new one.
  void Disconnect();
  bool IsEstablished() const;
  void Reset();

  template <class Call>
  EFI_STATUS WithTcp(Call call) const;

  HttpServiceOfChild service_;
  service_binding::UpperChildHandle<EFI_TCP4_PROTOCOL> handle_;
  service_binding::UpperChildHandle<EFI_TCP6_PROTOCOL> handle6_;

  struct Settings {
    EFI_HTTP_VERSION version;
    uint32_t time_out;  // Milliseconds; 0 takes the connection's default.
    bool ipv6;
    EFI_HTTPv4_ACCESS_POINT ipv4;
    EFI_HTTPv6_ACCESS_POINT ipv6_point;
  };
  std::optional<Settings> settings_;

  Link link_ = Link::kClosed;
  service_binding::LowerChild<EFI_TCP4_PROTOCOL> tcp4_;
  service_binding::LowerChild<EFI_TCP6_PROTOCOL> tcp6_;
  service_binding::LowerChild<EFI_DNS4_PROTOCOL> dns4_;
  service_binding::LowerChild<EFI_DNS6_PROTOCOL> dns6_;
  Buffer host_;  // Of the connection, as the URL wrote it.
  uint16_t port_ = 0;
  EFI_IP_ADDRESS remote_{};
  bool reusable_ = false;  // The server keeps the connection after this message.

  bool secure_ = false;  // The connection is https.
  TlsStage tls_;
  Buffer handshake_sending_, handshake_waiting_;
  EFI_TCP4_TRANSMIT_DATA handshake_data_{};
  EFI_TCP4_IO_TOKEN handshake_token_{};
  Buffer record_space_;  // Where records arrive, to be decrypted into inbound_.

  Event resolved_, connected_, sent_, received_, handshake_sent_;
  // A server that takes the connection and never finishes the handshake would hold the request for ever.
  Event handshake_timer_;
  EFI_DNS4_COMPLETION_TOKEN dns4_token_{};
  EFI_DNS6_COMPLETION_TOKEN dns6_token_{};
  EFI_TCP4_CONNECTION_TOKEN connect_token_{};
  EFI_TCP4_TRANSMIT_DATA transmit_data_{};
  EFI_TCP4_IO_TOKEN transmit_token_{};
  EFI_TCP4_RECEIVE_DATA receive_data_{};
  EFI_TCP4_IO_TOKEN receive_token_{};
  bool receiving_ = false;
  bool receiving_into_callers_ = false;

  EFI_HTTP_TOKEN* request_ = nullptr;
  EFI_HTTP_TOKEN* response_ = nullptr;
  Buffer request_bytes_;
  Message message_ = Message::kNone;
  bool head_request_ = false;
  MessageEnd body_end_;
  Buffer inbound_;  // What arrived and is not yet served: the head as it comes, then any body behind it.
  size_t inbound_served_ = 0;
  size_t head_searched_ = 0;
  Buffer receive_space_;
};

// The service stands on the controller's TCP4 service binding, or on its TCP6 one when the controller has no TCP4:
// either way its children reach servers over both versions, whichever the controller has.
template <class Tcp>
class HttpServiceOn : public service_binding::LayeredService<HttpServiceOn<Tcp>, HttpChild, Tcp, EFI_HTTP_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "HTTS"_signature;
  static constexpr const CHAR16* kDriverName = u"HTTP Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"HTTP Network Service";
  // The TCP6 service gives way to a TCP4 one on the same controller, so that one HTTP service stands there.
  static constexpr const EFI_GUID* kGivesWayTo =
      std::is_same_v<Tcp, EFI_TCP6_PROTOCOL> ? &EFI_TCP4_PROTOCOL::kServiceBindingGuid : nullptr;

  using service_binding::LayeredService<HttpServiceOn<Tcp>, HttpChild, Tcp, EFI_HTTP_PROTOCOL>::LayeredService;
};

using HttpService = HttpServiceOn<EFI_TCP4_PROTOCOL>;
using Http6Service = HttpServiceOn<EFI_TCP6_PROTOCOL>;

}  // namespace lumvo::firmware_core::network::http
