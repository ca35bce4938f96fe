// Fetches URLs through the core's HTTP on the first interface that has it, one child for all of them, and prints what
// a caller sees of each:
//   http.efi [-head] URL...   per URL the status, the Content-Length field, and the body's size and CRC-32 as it
//                             came, chunk framing included; -head asks with HEAD first, as network boot does
// The interface needs its address already, from ifconfig.
#include "base/memory/crc32.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "tests/images/arguments.h"
#include "uefi/protocol/http.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo {
namespace {

// Main passes the command line's words to Run, which opens one Fetcher and takes the URLs in
// order. A fetch sends a request token, then takes response tokens: the first brings the status
// and fields, later ones the body block by block. All tokens share one event and one flag, so only
// one may be outstanding at a time. The first failure ends the run, and Main prints the outcome.
constexpr uint64_t kPatience = 10;  // Seconds for each token.
constexpr size_t kBlockSize = 64 * 1024;

// Polls the child, as a caller at TPL_CALLBACK would have to, until the token ends or patience runs out.
Result<void> Wait(EFI_HTTP_PROTOCOL& http, EFI_HTTP_TOKEN& token, const bool& done) {
  const Event deadline = TRY(Event::CreateTimer(TimerRelative, Seconds(kPatience)));
  while (!done) {
    Ignore(http.Poll(&http));
    if (BootServices().CheckEvent(deadline.Get()) == EFI_SUCCESS) {
      // The token and its message lie in the callers' stack frames, so the driver has to let go of
      // them before this returns.
      Ignore(http.Cancel(&http, &token));
      return EFI_TIMEOUT;
    }
  }
  return {};
}

// The driver allocates a response's fields and leaves them to the caller to free. The strings go
// before the array that points to them, and the cleared count makes a second call harmless.
void FreeFields(EFI_HTTP_MESSAGE& message) {
  for (const EFI_HTTP_HEADER& field : std::span(message.Headers, message.HeaderCount)) {
    PoolRelease(field.FieldName);
    PoolRelease(field.FieldValue);
  }
  PoolRelease(message.Headers);
  message.Headers = nullptr;
  message.HeaderCount = 0;
}

class Fetcher {
 public:
  Fetcher() = default;
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;
  ~Fetcher() {
    if (handle_ == nullptr) return;
    // Configuring with null resets the child before it is destroyed. The event and the block are
    // members, so they still exist while this runs.
    Ignore(http_->Configure(http_, nullptr));
    Ignore(DestroyChildViaServiceBinding(controller_, EFI_HTTP_PROTOCOL::kServiceBindingGuid, handle_));
  }

  Result<void> Open() {
    const auto handles = TRY(HandlesWith(EFI_HTTP_PROTOCOL::kServiceBindingGuid));
    if (handles.empty()) return EFI_NOT_FOUND;
    controller_ = handles[0];
    handle_ = TRY(CreateChildViaServiceBinding(controller_, EFI_HTTP_PROTOCOL::kServiceBindingGuid));
    http_ = TRY(ProtocolOn<EFI_HTTP_PROTOCOL>(handle_));
    // The event holds the address of done_, which is one more reason why a Fetcher can't be
    // copied.
    done_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &done_}));
    block_ = TRY(Buffer::ForOverwrite(kBlockSize));
    EFI_HTTPv4_ACCESS_POINT point{.UseDefaultAddress = true};
    const EFI_HTTP_CONFIG_DATA config{.HttpVersion = HttpVersion11,
                                      .TimeOutMillisec = 5000,
                                      .LocalAddressIsIPv6 = false,
                                      .AccessPoint = {.IPv4Node = &point}};
    return http_->Configure(http_, &config);
  }

  Result<void> Fetch(Text url, EFI_HTTP_METHOD method) {
    Vector<CHAR16> text = TRY(Vector<CHAR16>::CopyOf(url));
    // The protocol takes a null-terminated string, and a Text carries only its length.
    TRY(text.Append(0));
    EFI_HTTP_REQUEST_DATA request{.Method = method, .Url = text.data()};
    EFI_HTTP_MESSAGE request_message{.Data = {.Request = &request}};
    TRY(Run(&EFI_HTTP_PROTOCOL::Request, request_message));

    EFI_HTTP_RESPONSE_DATA response{};
    EFI_HTTP_MESSAGE message{.Data = {.Response = &response}};
    const EFI_STATUS head = Run(&EFI_HTTP_PROTOCOL::Response, message).Status();
    // EFI_HTTP_ERROR means that the server did answer, but with an error status such as 404, so
    // there is still a status to print. Other errors end the fetch.
    if (EFI_ERROR(head) && head != EFI_HTTP_ERROR) return head;
    PrintToConsole(u"%s status %d\r\n", method == HttpMethodHead ? u"HEAD" : u"GET",
                   static_cast<int>(response.StatusCode));
    for (const EFI_HTTP_HEADER& field : std::span(message.Headers, message.HeaderCount)) {
      if (AsciiCompareNoCase(field.FieldName, "Content-Length") == 0)
        PrintToConsole(u"length %a\r\n", field.FieldValue);
    }
    FreeFields(message);
    // No body follows HEAD, and one that comes with an error status isn't read. Both count as
    // success, so a 404 doesn't keep the next URL from being fetched.
    if (head == EFI_HTTP_ERROR || method == HttpMethodHead) return {};

    uint64_t total = 0;
    uint32_t crc = 0;
    for (;;) {
      // BodyLength is the room in the block on the way in and the bytes received on the way out,
      // so each pass needs a fresh message.
      EFI_HTTP_MESSAGE body{.BodyLength = block_.size(), .Body = block_.data()};
      TRY(Run(&EFI_HTTP_PROTOCOL::Response, body));
      if (body.BodyLength == 0) break;
      // The sum so far goes back in, so a body of 100000 bytes that comes as 65536 and 34464 gets
      // the same CRC as in one piece.
      crc = Crc32(Bytes(block_).first(body.BodyLength), crc);
      total += body.BodyLength;
    }
    PrintToConsole(u"body %ld bytes crc32 %08x\r\n", total, crc);
    return {};
  }

 private:
  // Takes the protocol function as a member pointer, so that requests and responses share one
  // path. The function's own result only says whether the token was queued; how the transfer ended
  // is in the token's status.
  Result<void> Run(EFI_STATUS (*EFI_HTTP_PROTOCOL::*member)(EFI_HTTP_PROTOCOL*, EFI_HTTP_TOKEN*),
                   EFI_HTTP_MESSAGE& message) {
    // This has to come before the call, because the token may end before the call returns.
    done_ = false;
    EFI_HTTP_TOKEN token{.Event = done_event_.Get(), .Status = EFI_NOT_READY, .Message = &message};
    TRY((http_->*member)(http_, &token));
    TRY(Wait(*http_, token, done_));
    return token.Status;
  }

  EFI_HANDLE controller_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  EFI_HTTP_PROTOCOL* http_ = nullptr;
  bool done_ = false;
  Event done_event_;
  Buffer block_;
};

Result<void> Run(const Vector<Text>& words) {
  const bool head_first = !words.empty() && words[0] == u"-head";
  Fetcher fetcher;
  TRY(fetcher.Open());
  // With "-head A B" the order is HEAD A, GET A, HEAD B, GET B.
  for (size_t index = head_first ? 1 : 0; index < words.size(); ++index) {
    if (head_first) TRY(fetcher.Fetch(words[index], HttpMethodHead));
    TRY(fetcher.Fetch(words[index], HttpMethodGet));
  }
  return {};
}

}  // namespace

EFI_STATUS Main() {
  const Vector<Text> words = tests::ImageArguments();
  const Result<void> outcome = words.empty() ? Result<void>(EFI_INVALID_PARAMETER) : Run(words);
  PrintToConsole(u"probe: %r\r\n", outcome.Status());
  return outcome.Status();
}

}  // namespace lumvo
