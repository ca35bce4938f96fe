// The HTTP side of HTTP boot: one child of the HTTP service with its two tokens, the request for the boot file (HEAD
// for its size, GET for its bytes), the body read straight into the caller's buffer or through the chunk decoder, a
// cache of whole responses, and the progress that the boot's callback is told of.
#pragma once

#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "base/memory/pool.h"
#include "base/services/adapter.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "network/http_boot/offers.h"
#include "uefi/protocol/http.h"
#include "uefi/protocol/http_boot_callback.h"

namespace lumvo::network::http_boot {

enum class ImageType : uint8_t { kEfi = 0, kVirtualCd = 1, kVirtualDisk = 2, kUnknown = 3 };

inline constexpr uint32_t kHttpTimeoutMilliseconds = 5000;

// Text that is wiped before its memory goes: credentials.
class SecretText {
 public:
  SecretText() = default;
  SecretText(SecretText&& other) noexcept = default;
  SecretText& operator=(SecretText&& other) noexcept {
    Wipe();
    text_ = std::move(other.text_);
    return *this;
  }
  ~SecretText() { Wipe(); }

  static Result<SecretText> From(AsciiText text);
  AsciiText View() const { return text_.View(); }

 private:
  void Wipe();

  AsciiString text_;
};

// The child of the HTTP service that one session downloads through.
class HttpIo {
 public:
  HttpIo(EFI_HANDLE controller, EFI_HANDLE agent) : controller_(controller), agent_(agent) {}
  HttpIo(const HttpIo&) = delete;
  ~HttpIo();

  // Configured for HTTP/1.1 from the station's address (and mask, for IPv4), any local port.
  static Result<Box<HttpIo>> Create(EFI_HANDLE controller, EFI_HANDLE agent, IpVersion version,
                                    const EFI_IPv6_ADDRESS& station, const EFI_IPv4_ADDRESS& mask);

  // Sends a request and waits until it has left: the token's status.
  Result<void> Send(EFI_HTTP_MESSAGE& request);

  // Waits for the next part of a response, at most the time-out: EFI_TIMEOUT (and the token cancelled) when none
  // came. Otherwise the token's status, which for a status code of 300 and above is EFI_HTTP_ERROR.
  EFI_STATUS ReceiveHttpResponse(EFI_HTTP_MESSAGE& response);

  EFI_HTTP_PROTOCOL& Http() { return *http_; }

 private:
  Result<void> Open(IpVersion version, const EFI_IPv6_ADDRESS& station, const EFI_IPv4_ADDRESS& mask);

  EFI_HANDLE controller_;
  EFI_HANDLE agent_;
  EFI_HANDLE child_ = nullptr;
  OpenedProtocol<EFI_HTTP_PROTOCOL> http_;
  Event request_done_event_;
  Event response_done_event_;
  Event timeout_;
  bool request_done_ = false;
  bool response_done_ = false;
  EFI_HTTP_TOKEN request_token_{};
  EFI_HTTP_TOKEN response_token_{};
};

// A whole response that a size query read, kept for the download of the same URL that follows it.
struct CachedResponse : ListNode<> {
  String url;
  ImageType type = ImageType::kUnknown;
  Vector<uint8_t> entity;
};

// The driver's own callback: dots for DHCP packets, the URI, the file's size and the share of it that arrived.
class HttpBootProgressInterface : public Implements<HttpBootProgressInterface, EFI_HTTP_BOOT_CALLBACK_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "HBpg"_signature;
  HttpBootProgressInterface();

  EFI_STATUS ShowHttpBootProgress(EFI_HTTP_BOOT_CALLBACK_DATA_TYPE data_type, BOOLEAN received, uint32_t length,
                                  void* data);

 private:
  uint64_t file_size_ = 0;
  uint64_t received_ = 0;
  uint32_t percentage_ = 0;
};

// What one request needs of its session.
struct TransferContext {
  HttpIo& io;
  AsciiText uri;
  const UrlParseResult& uri_parse;
  EFI_HTTP_BOOT_CALLBACK_PROTOCOL* progress;  // Null when none is told.
  std::optional<SecretText>& credentials;
  std::optional<AsciiString>& scheme;
  List<CachedResponse>& cache;
};

// HEAD (headers only) or GET of the boot file. A size query (size 0) answers EFI_BUFFER_TOO_SMALL with the size;
// without a length from the server, EFI_NOT_READY. 401 and 407 answer EFI_ACCESS_DENIED, after asking the callback
// for credentials the first time; other status codes of 300 and above EFI_HTTP_ERROR; a file of no known type
// EFI_NOT_FOUND.
Result<void> FetchBootFileOverHttp(TransferContext& context, bool headers_only, size_t& size, void* buffer,
                                   ImageType& type);

void ResetHttpDownload(List<CachedResponse>& cache);

// For the tests: the header of that name, compared without case, or null.
const EFI_HTTP_HEADER* LookUpHttpHeader(std::span<const EFI_HTTP_HEADER> headers, AsciiText name);

// The length that a response's headers give its body: none for a chunked body, which wins over any length;
// EFI_PROTOCOL_ERROR for a length that is not all digits or lengths that differ.
struct BodyFraming {
  bool chunked = false;
  std::optional<uint64_t> content_length;
};
Result<BodyFraming> ReadBodyFraming(std::span<const EFI_HTTP_HEADER> headers);

// By the content type, else by the extension of the URI's path.
Result<ImageType> DecideImageType(std::span<const EFI_HTTP_HEADER> headers, AsciiText uri,
                                  const UrlParseResult& parsed);

}  // namespace lumvo::network::http_boot
