// The boot file over HTTP: the request, the response's head, its body in one of two ways, and what the callback is
// told on the way.
#include "network/http_boot/transfer.h"

#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/text/parse.h"
#include "network/http_boot/body_decoder.h"
#include "network/http_boot/console.h"
#include "uefi/lumvo/deferred_call.h"

namespace lumvo::network::http_boot {
namespace {

constexpr size_t kBodyBlockSize = 1500;
constexpr size_t kCredentialLimit = 255;
constexpr size_t kExtensionLength = 4;
constexpr AsciiText kUserAgent = "UefiHttpBoot/1.0";
constexpr AsciiText kBasicScheme = "Basic";

struct StatusLine {
  EFI_HTTP_STATUS_CODE code;
  MessageFor<> line;
};

constexpr StatusLine kStatusLines[] = {
    {HTTP_STATUS_300_MULTIPLE_CHOICES, kStatus300},
    {HTTP_STATUS_301_MOVED_PERMANENTLY, kStatus301},
    {HTTP_STATUS_302_FOUND, kStatus302},
    {HTTP_STATUS_303_SEE_OTHER, kStatus303},
    {HTTP_STATUS_304_NOT_MODIFIED, kStatus304},
    {HTTP_STATUS_305_USE_PROXY, kStatus305},
    {HTTP_STATUS_307_TEMPORARY_REDIRECT, kStatus307},
    {HTTP_STATUS_308_PERMANENT_REDIRECT, kStatus308},
    {HTTP_STATUS_400_BAD_REQUEST, kStatus400},
    {HTTP_STATUS_401_UNAUTHORIZED, kStatus401},
    {HTTP_STATUS_402_PAYMENT_REQUIRED, kStatus402},
    {HTTP_STATUS_403_FORBIDDEN, kStatus403},
    {HTTP_STATUS_404_NOT_FOUND, kStatus404},
    {HTTP_STATUS_405_METHOD_NOT_ALLOWED, kStatus405},
    {HTTP_STATUS_406_NOT_ACCEPTABLE, kStatus406},
    {HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED, kStatus407},
    {HTTP_STATUS_408_REQUEST_TIME_OUT, kStatus408},
    {HTTP_STATUS_409_CONFLICT, kStatus409},
    {HTTP_STATUS_410_GONE, kStatus410},
    {HTTP_STATUS_411_LENGTH_REQUIRED, kStatus411},
    {HTTP_STATUS_412_PRECONDITION_FAILED, kStatus412},
    {HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE, kStatus413},
    {HTTP_STATUS_414_REQUEST_URI_TOO_LARGE, kStatus414},
    {HTTP_STATUS_415_UNSUPPORTED_MEDIA_TYPE, kStatus415},
    {HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED, kStatus416},
    {HTTP_STATUS_417_EXPECTATION_FAILED, kStatus417},
    {HTTP_STATUS_500_INTERNAL_SERVER_ERROR, kStatus500},
    {HTTP_STATUS_501_NOT_IMPLEMENTED, kStatus501},
    {HTTP_STATUS_502_BAD_GATEWAY, kStatus502},
    {HTTP_STATUS_503_SERVICE_UNAVAILABLE, kStatus503},
    {HTTP_STATUS_504_GATEWAY_TIME_OUT, kStatus504},
    {HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED, kStatus505},
};

struct ImageRule {
  AsciiText content_type;
  AsciiText extension;
  ImageType type;
};
constexpr ImageRule kImageRules[] = {
    {"application/efi", ".efi", ImageType::kEfi},
    {"application/vnd.efi-iso", ".iso", ImageType::kVirtualCd},
    {"application/vnd.efi-img", ".img", ImageType::kVirtualDisk},
};

bool EqualNoCase(AsciiText first, AsciiText second) {
  return first.size() == second.size() && AsciiCompareNoCase(first, second) == 0;
}

AsciiText ValueOf(const EFI_HTTP_HEADER& header) { return BoundedText(header.FieldValue, kTextLimit); }

AsciiText TrimBlanks(AsciiText text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The notification of a token runs at TPL_NOTIFY, and only queues the flag's setting for TPL_CALLBACK.
void SetHttpIoDoneFlag(void* flag) { *static_cast<bool*>(flag) = true; }
void QueueHttpIoDone(EFI_EVENT /*event*/, void* flag) {
  if (auto* deferred = FindProtocolInterface<DeferredCallProtocol>()) {
    if (!EFI_ERROR(deferred->Queue(deferred, TPL_CALLBACK, SetHttpIoDoneFlag, flag))) return;
  }
  SetHttpIoDoneFlag(flag);
}

// The headers of a response, which are the caller's to free: each name and value, and the array.
class ResponseHeaders {
 public:
  ResponseHeaders() = default;
  ResponseHeaders(const ResponseHeaders&) = delete;
  ~ResponseHeaders() {
    for (const EFI_HTTP_HEADER& header : View()) {
      PoolRelease(header.FieldName);
      PoolRelease(header.FieldValue);
    }
    PoolRelease(headers);
  }
  std::span<const EFI_HTTP_HEADER> View() const {
    return headers == nullptr ? std::span<const EFI_HTTP_HEADER>() : std::span(headers, count);
  }

  size_t count = 0;
  EFI_HTTP_HEADER* headers = nullptr;
};

// The request's own headers, whose values are wiped when it goes: one of them may hold credentials.
class RequestHeaders {
 public:
  ~RequestHeaders() {
    for (AsciiString& value : values_) {
      std::fill(value.begin(), value.end(), '\0');
    }
  }
  Result<void> PutHttpHeader(const char* name, AsciiText value) {
    for (size_t index = 0; index < names_.size(); ++index) {
      if (EqualNoCase(names_[index], name)) return values_[index].Assign(value);
    }
    TRY(names_.Append(name));
    TRY(values_.Append(TRY(AsciiString::From(value))));
    return {};
  }
  Result<Vector<EFI_HTTP_HEADER>> Table() {
    Vector<EFI_HTTP_HEADER> table;
    for (size_t index = 0; index < names_.size(); ++index) {
      TRY(table.Append({const_cast<char*>(names_[index]), values_[index].data()}));
    }
    return table;
  }

 private:
  Vector<const char*> names_;
  Vector<AsciiString> values_;
};

Result<void> Report(EFI_HTTP_BOOT_CALLBACK_PROTOCOL* progress, EFI_HTTP_BOOT_CALLBACK_DATA_TYPE type, bool received,
                    size_t length, const void* data) {
  if (progress == nullptr) return {};
  return progress->Callback(progress, type, received, static_cast<uint32_t>(length), const_cast<void*>(data));
}

Result<void> NotifyHttpBootMessage(TransferContext& context, bool response, EFI_HTTP_MESSAGE& message) {
  return Report(context.progress, response ? HttpBootHttpResponse : HttpBootHttpRequest, response,
                sizeof(EFI_HTTP_MESSAGE), &message);
}

void PrintStatusLine(EFI_HTTP_STATUS_CODE code) {
  Say(kNewLine);
  for (const StatusLine& line : kStatusLines) {
    if (line.code == code) Say(line.line);
  }
}

// A 401 or 407: the first asks the callback for credentials, and the server's scheme is kept; the second ends it.
Result<void> TakeAuthenticationChallenge(TransferContext& context, const ResponseHeaders& headers) {
  if (context.credentials || context.scheme) {
    context.credentials.reset();
    context.scheme.reset();
    return EFI_ACCESS_DENIED;
  }
  if (context.progress != nullptr) {
    std::array<char, kCredentialLimit + 1> given{};
    const auto wipe = [&given] { std::ranges::fill(given, '\0'); };
    const Result<void> asked = Report(context.progress, HttpBootHttpAuthInfo, true, kCredentialLimit, given.data());
    if (!asked) {
      wipe();
      return asked;
    }
    auto credentials = SecretText::From(BoundedText(given.data(), kCredentialLimit));
    wipe();
    context.credentials = TRY(std::move(credentials));
  }
  if (const EFI_HTTP_HEADER* challenge = LookUpHttpHeader(headers.View(), "WWW-Authenticate"))
    context.scheme = TRY(AsciiString::From(ValueOf(*challenge)));
  return EFI_ACCESS_DENIED;
}

Result<void> PutRequestHeaders(TransferContext& context, RequestHeaders& headers) {
  const AsciiString host = TRY(UrlHostText(context.uri, context.uri_parse));
  if (host.View().find_first_of(AsciiText("\r\n\0", 3)) != AsciiText::npos) return EFI_INVALID_PARAMETER;
  TRY(headers.PutHttpHeader("Host", host.View()));
  TRY(headers.PutHttpHeader("Accept", "*/*"));
  TRY(headers.PutHttpHeader("User-Agent", kUserAgent));
  if (!context.credentials) return {};
  if (context.scheme && !context.scheme->View().starts_with(kBasicScheme)) return EFI_UNSUPPORTED;
  // The credentials go whole, and the copies of them are wiped with the headers.
  AsciiString authorization = TRY(AsciiString::Join({kBasicScheme, " ", context.credentials->View()}));
  const Result<void> put = headers.PutHttpHeader("Authorization", authorization.View());
  std::fill(authorization.begin(), authorization.end(), '\0');
  return put;
}

// Reads a body of known length straight into the buffer, which holds it.
Result<void> ReadKnownLength(TransferContext& context, uint64_t length, uint8_t* buffer) {
  uint64_t received = 0;
  while (received < length) {
    EFI_HTTP_MESSAGE part{.BodyLength = static_cast<size_t>(length - received), .Body = buffer + received};
    const EFI_STATUS status = context.io.ReceiveHttpResponse(part);
    TRY(status);
    if (part.BodyLength == 0 || part.BodyLength > length - received) return EFI_ABORTED;
    TRY(Report(context.progress, HttpBootHttpEntityBody, true, part.BodyLength, buffer + received));
    received += part.BodyLength;
  }
  return {};
}

// Reads a chunked body block by block through the decoder, into the buffer as far as it goes and into the cache
// entry if there is one. The decoded length.
Result<uint64_t> ReadChunked(TransferContext& context, size_t size, uint8_t* buffer, CachedResponse* entry) {
  BodyDecoder decoder(true);
  Buffer block = TRY(Buffer::OfSize(kBodyBlockSize));
  uint64_t copied = 0;
  const auto store = [&](Bytes run) -> Result<void> {
    TRY(Report(context.progress, HttpBootHttpEntityBody, true, run.size(), run.data()));
    if (buffer != nullptr && copied < size) {
      const size_t count = static_cast<size_t>(std::min<uint64_t>(size - copied, run.size()));
      MemoryMove(MutableBytesAt(buffer + copied, count), run.first(count));
      copied += count;
    }
    if (entry != nullptr) TRY(entry->entity.AppendAll(run));
    return {};
  };
  while (!decoder.Complete()) {
    EFI_HTTP_MESSAGE part{.BodyLength = block.size(), .Body = block.data()};
    const EFI_STATUS status = context.io.ReceiveHttpResponse(part);
    TRY(status);
    if (part.BodyLength == 0 || part.BodyLength > block.size()) return EFI_INVALID_PARAMETER;
    TRY(decoder.Feed(Bytes(block).first(part.BodyLength), store));
  }
  return decoder.Parsed();
}

}  // namespace

Result<SecretText> SecretText::From(AsciiText text) {
  SecretText secret;
  secret.text_ = TRY(AsciiString::From(text));
  return secret;
}

void SecretText::Wipe() { std::fill(text_.begin(), text_.end(), '\0'); }

const EFI_HTTP_HEADER* LookUpHttpHeader(std::span<const EFI_HTTP_HEADER> headers, AsciiText name) {
  for (const EFI_HTTP_HEADER& header : headers) {
    if (header.FieldName != nullptr && EqualNoCase(BoundedText(header.FieldName, kTextLimit), name)) return &header;
  }
  return nullptr;
}

Result<BodyFraming> ReadBodyFraming(std::span<const EFI_HTTP_HEADER> headers) {
  BodyFraming framing;
  if (const EFI_HTTP_HEADER* coding = LookUpHttpHeader(headers, "Transfer-Encoding");
      coding != nullptr && !EqualNoCase(TrimBlanks(ValueOf(*coding)), "identity")) {
    framing.chunked = true;
    return framing;
  }
  for (const EFI_HTTP_HEADER& header : headers) {
    if (header.FieldName == nullptr || !EqualNoCase(BoundedText(header.FieldName, kTextLimit), "Content-Length"))
      continue;
    const AsciiText value = TrimBlanks(ValueOf(header));
    if (value.empty() || !std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; }))
      return EFI_PROTOCOL_ERROR;
    const auto length = ParseAsciiDecimal(value).Checked();
    if (!length || (framing.content_length && *framing.content_length != *length)) return EFI_PROTOCOL_ERROR;
    framing.content_length = *length;
  }
  return framing;
}

Result<ImageType> DecideImageType(std::span<const EFI_HTTP_HEADER> headers, AsciiText uri,
                                  const UrlParseResult& parsed) {
  if (const EFI_HTTP_HEADER* content_type = LookUpHttpHeader(headers, "Content-Type")) {
    for (const ImageRule& rule : kImageRules) {
      if (EqualNoCase(TrimBlanks(ValueOf(*content_type)), rule.content_type)) return rule.type;
    }
  }
  if (!parsed.Has(UrlField::kPath)) return EFI_NOT_FOUND;
  const AsciiString path = TRY(DecodePercentEscapes(parsed.Text(uri, UrlField::kPath)));
  if (path.size() < kExtensionLength) return EFI_NOT_FOUND;
  const AsciiText extension = path.View().substr(path.size() - kExtensionLength);
  for (const ImageRule& rule : kImageRules) {
    if (EqualNoCase(extension, rule.extension)) return rule.type;
  }
  return EFI_NOT_FOUND;
}

HttpIo::~HttpIo() {
  request_done_event_.Close();
  response_done_event_.Close();
  timeout_.Close();
  if (http_) {
    Ignore(http_->Configure(http_.Get(), nullptr));
    http_.Close();
  }
  if (child_ != nullptr)
    Ignore(DestroyChildViaServiceBinding(controller_, EFI_HTTP_PROTOCOL::kServiceBindingGuid, child_));
}

Result<Box<HttpIo>> HttpIo::Create(EFI_HANDLE controller, EFI_HANDLE agent, IpVersion version,
                                   const EFI_IPv6_ADDRESS& station, const EFI_IPv4_ADDRESS& mask) {
  if (controller == nullptr || agent == nullptr) return EFI_INVALID_PARAMETER;
  Box<HttpIo> io = TRY(MakeBox<HttpIo>(controller, agent));
  TRY(io->Open(version, station, mask));
  return io;
}

Result<void> HttpIo::Open(IpVersion version, const EFI_IPv6_ADDRESS& station, const EFI_IPv4_ADDRESS& mask) {
  child_ = TRY(CreateChildViaServiceBinding(controller_, EFI_HTTP_PROTOCOL::kServiceBindingGuid));
  http_ = TRY(OpenedProtocol<EFI_HTTP_PROTOCOL>::Open(child_, agent_, controller_, EFI_OPEN_PROTOCOL_BY_DRIVER));
  EFI_HTTPv4_ACCESS_POINT ipv4{.UseDefaultAddress = false, .LocalPort = 0};
  std::copy_n(station.Addr, sizeof(ipv4.LocalAddress), ipv4.LocalAddress.Addr);
  ipv4.LocalSubnet = mask;
  EFI_HTTPv6_ACCESS_POINT ipv6{.LocalAddress = station, .LocalPort = 0};
  EFI_HTTP_CONFIG_DATA configuration{.HttpVersion = HttpVersion11,
                                     .TimeOutMillisec = kHttpTimeoutMilliseconds,
                                     .LocalAddressIsIPv6 = version == IpVersion::k6};
  if (version == IpVersion::k6)
    configuration.AccessPoint.IPv6Node = &ipv6;
  else
    configuration.AccessPoint.IPv4Node = &ipv4;
  TRY(http_->Configure(http_.Get(), &configuration));
  request_done_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {QueueHttpIoDone, &request_done_}));
  response_done_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {QueueHttpIoDone, &response_done_}));
  timeout_ = TRY(Event::Create(EVT_TIMER, TPL_CALLBACK));
  return {};
}

Result<void> HttpIo::Send(EFI_HTTP_MESSAGE& request) {
  request_token_ = {.Event = request_done_event_.Get(), .Status = EFI_NOT_READY, .Message = &request};
  request_done_ = false;
  TRY(http_->Request(http_.Get(), &request_token_));
  while (!request_done_) Ignore(http_->Poll(http_.Get()));
  return request_token_.Status;
}

EFI_STATUS HttpIo::ReceiveHttpResponse(EFI_HTTP_MESSAGE& response) {
  response_token_ = {.Event = response_done_event_.Get(), .Status = EFI_NOT_READY, .Message = &response};
  response_done_ = false;
  if (const auto armed = timeout_.SetTimer(TimerRelative, Milliseconds(kHttpTimeoutMilliseconds)); !armed)
    return armed.error();
  if (const EFI_STATUS status = http_->Response(http_.Get(), &response_token_); EFI_ERROR(status)) {
    Ignore(timeout_.SetTimer(TimerCancel));
    return status;
  }
  while (!response_done_ && !timeout_.Check()) Ignore(http_->Poll(http_.Get()));
  Ignore(timeout_.SetTimer(TimerCancel));
  if (!response_done_) {
    Ignore(http_->Cancel(http_.Get(), &response_token_));
    RunDeferredCalls();
    return EFI_TIMEOUT;
  }
  return response_token_.Status;
}

HttpBootProgressInterface::HttpBootProgressInterface()
    : Implements({Method<&HttpBootProgressInterface::ShowHttpBootProgress>}) {}

EFI_STATUS HttpBootProgressInterface::ShowHttpBootProgress(EFI_HTTP_BOOT_CALLBACK_DATA_TYPE data_type,
                                                           BOOLEAN /*received*/, uint32_t length, void* data) {
  switch (data_type) {
    case HttpBootDhcp4:
    case HttpBootDhcp6: Say(kDot); break;
    case HttpBootHttpRequest: {
      const auto* message = static_cast<const EFI_HTTP_MESSAGE*>(data);
      if (message != nullptr && message->Data.Request != nullptr && message->Data.Request->Method == HttpMethodGet &&
          message->Data.Request->Url != nullptr)
        Say(kUri, Text(BoundedText(message->Data.Request->Url, kTextLimit)));
      break;
    }
    case HttpBootHttpResponse: {
      const auto* message = static_cast<const EFI_HTTP_MESSAGE*>(data);
      if (message == nullptr || message->Data.Response == nullptr) break;
      const std::span<const EFI_HTTP_HEADER> headers =
          message->Headers == nullptr ? std::span<const EFI_HTTP_HEADER>()
                                      : std::span<const EFI_HTTP_HEADER>(message->Headers, message->HeaderCount);
      const EFI_HTTP_STATUS_CODE code = message->Data.Response->StatusCode;
      const bool redirect = code == HTTP_STATUS_301_MOVED_PERMANENTLY || code == HTTP_STATUS_302_FOUND ||
                            code == HTTP_STATUS_307_TEMPORARY_REDIRECT || code == HTTP_STATUS_308_PERMANENT_REDIRECT;
      if (const EFI_HTTP_HEADER* location = LookUpHttpHeader(headers, "Location"); redirect && location != nullptr) {
        Say(kRedirected, ValueOf(*location));
        break;
      }
      if (const EFI_HTTP_HEADER* length_header = LookUpHttpHeader(headers, "Content-Length")) {
        file_size_ = ParseAsciiDecimal(TrimBlanks(ValueOf(*length_header))).Checked().value_or(UINT64_MAX);
        received_ = 0;
        percentage_ = 0;
      }
      break;
    }
    case HttpBootHttpEntityBody:
      if (length == 0) break;
      if (file_size_ != 0) {
        if (received_ == 0) Say(kFileSize, file_size_);
        received_ += length;
        const auto percentage = static_cast<uint32_t>(received_ * 100 / file_size_);
        if (percentage != percentage_) {
          percentage_ = percentage;
          Say(kPercentage, percentage);
        }
      } else {
        received_ += length;
        Say(kReceived, received_);
      }
      break;
    default: break;
  }
  return EFI_SUCCESS;
}

void ResetHttpDownload(List<CachedResponse>& cache) {
  while (CachedResponse* entry = cache.First()) {
    cache.Remove(*entry);
    Box<CachedResponse>::Adopt(entry).Reset();
  }
}

Result<void> FetchBootFileOverHttp(TransferContext& context, bool headers_only, size_t& size, void* buffer,
                                   ImageType& type) {
  if (size != 0 && buffer == nullptr) return EFI_INVALID_PARAMETER;
  String url = TRY(Widen(context.uri));
  auto* bytes = static_cast<uint8_t*>(buffer);

  // A download that a size query read already.
  if (!headers_only && buffer != nullptr) {
    if (CachedResponse* cached =
            context.cache.FindIf([&](const CachedResponse& entry) { return entry.url == url.View(); })) {
      type = cached->type;
      if (size < cached->entity.size()) {
        size = cached->entity.size();
        return EFI_BUFFER_TOO_SMALL;
      }
      MemoryMove(MutableBytesAt(bytes, cached->entity.size()), cached->entity);
      size = cached->entity.size();
      return {};
    }
  }

  RequestHeaders request_headers;
  TRY(PutRequestHeaders(context, request_headers));
  Vector<EFI_HTTP_HEADER> table = TRY(request_headers.Table());
  EFI_HTTP_REQUEST_DATA request_data{.Method = headers_only ? HttpMethodHead : HttpMethodGet, .Url = url.data()};
  EFI_HTTP_MESSAGE request{.HeaderCount = table.size(), .Headers = table.data()};
  request.Data.Request = &request_data;
  TRY(NotifyHttpBootMessage(context, false, request));
  TRY(context.io.Send(request));

  EFI_HTTP_RESPONSE_DATA response_data{};
  ResponseHeaders headers;
  EFI_HTTP_MESSAGE response{};
  response.Data.Response = &response_data;
  const EFI_STATUS token = context.io.ReceiveHttpResponse(response);
  headers.count = response.HeaderCount;
  headers.headers = response.Headers;
  if (token == EFI_SUCCESS || token == EFI_HTTP_ERROR) TRY(NotifyHttpBootMessage(context, true, response));
  if (token == EFI_HTTP_ERROR) {
    PrintStatusLine(response_data.StatusCode);
    if (response_data.StatusCode == HTTP_STATUS_401_UNAUTHORIZED ||
        response_data.StatusCode == HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED)
      return TakeAuthenticationChallenge(context, headers);
    return EFI_HTTP_ERROR;
  }
  TRY(token);

  type = TRY(DecideImageType(headers.View(), context.uri, context.uri_parse));
  const BodyFraming framing = TRY(ReadBodyFraming(headers.View()));
  const EFI_HTTP_STATUS_CODE code = response_data.StatusCode;
  const bool no_body = headers_only || code == HTTP_STATUS_100_CONTINUE ||
                       code == HTTP_STATUS_101_SWITCHING_PROTOCOLS || code == HTTP_STATUS_204_NO_CONTENT ||
                       code == HTTP_STATUS_304_NOT_MODIFIED;
  std::optional<uint64_t> length = framing.chunked ? std::nullopt : framing.content_length;
  if (no_body) {
    // Only the answer to HEAD sizes the file: a GET answered by a head alone (an interim answer, no content) got
    // none of it, whatever length that head names.
    if (!headers_only) length.reset();
  } else {
    if (length) {
      // A size query does not read the body: the connection is opened anew for the download.
      if (*length > size) {
        size = static_cast<size_t>(std::min<uint64_t>(*length, SIZE_MAX));
        return EFI_BUFFER_TOO_SMALL;
      }
      TRY(ReadKnownLength(context, *length, bytes));
    } else if (framing.chunked) {
      Box<CachedResponse> entry;
      if (buffer == nullptr) {
        entry = TRY(MakeBox<CachedResponse>());
        entry->url = TRY(url.Clone());
        entry->type = type;
      }
      length = TRY(ReadChunked(context, size, bytes, entry.Get()));
      if (entry) context.cache.PushBack(*entry.Release());
    }
  }
  if (!length) return EFI_NOT_READY;
  const bool fits = *length <= size;
  size = static_cast<size_t>(std::min<uint64_t>(*length, SIZE_MAX));
  if (!fits) return EFI_BUFFER_TOO_SMALL;
  return {};
}

}  // namespace lumvo::network::http_boot
