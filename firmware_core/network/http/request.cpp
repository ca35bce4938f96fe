// The URL's parts and the request head. The head is written once, into one buffer, so that it leaves in one piece.
#include "firmware_core/network/http/request.h"

#include <algorithm>

#include "base/containers/buffer.h"

namespace lumvo::firmware_core::network::http {
namespace {

// Turns a caller's wide URL and header fields into the bytes of a GET or HEAD request, and maps a
// response's numeric code to the protocol's enumeration. NarrowUrl yields ASCII bytes,
// ParseRequestUrl cuts such text into views, and BuildRequestHead joins those views with the
// caller's fields. No state is kept between calls, but the URL's bytes must outlive the
// RequestUrl, whose host and target point into them. Input is checked before it is written, since
// the writing steps copy text unchanged.
constexpr uint16_t kHttpPort = 80, kHttpsPort = 443;
constexpr size_t kUrlLimit = 8 * 1024;
constexpr size_t kFieldTextLimit = 64 * 1024;

// Takes 32 bits so that a CHAR16 is tested whole. U+0141 would pass as 'A' (0x41) if it were
// narrowed first.
constexpr bool IsVisible(uint32_t c) { return c > ' ' && c < 0x7F; }

constexpr bool IsTokenCharacter(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return AsciiText("!#$%&'*+-.^_`|~").find(c) != AsciiText::npos;
}

bool EqualsNoCase(AsciiText first, AsciiText second) {
  return first.size() == second.size() && AsciiCompareNoCase(first, second) == 0;
}

Result<uint16_t> ParsePort(AsciiText text) {
  // Five characters at most keep the sum within 99999, far below what 32 bits hold. Leading zeros
  // count towards the five: "00080" gives 80, "000080" is refused.
  if (text.empty() || text.size() > 5) return EFI_INVALID_PARAMETER;
  uint32_t port = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return EFI_INVALID_PARAMETER;
    port = port * 10 + static_cast<uint32_t>(c - '0');
  }
  if (port == 0 || port > UINT16_MAX) return EFI_INVALID_PARAMETER;
  return static_cast<uint16_t>(port);
}

// Every method but HEAD comes out as GET, so BuildRequestHead must refuse the others before it
// calls this.
AsciiText MethodName(EFI_HTTP_METHOD method) { return method == HttpMethodHead ? "HEAD" : "GET"; }

// A caller's field is written as it stands, so its name must be a token and its value hold no line break.
Result<void> CheckField(const EFI_HTTP_HEADER& field) {
  if (field.FieldName == nullptr || field.FieldValue == nullptr) return EFI_INVALID_PARAMETER;
  // The bound is one past the limit, so that a text of exactly the limit can be told from a longer
  // one.
  const AsciiText name = BoundedText(field.FieldName, kFieldTextLimit + 1);
  const AsciiText value = BoundedText(field.FieldValue, kFieldTextLimit + 1);
  if (name.empty() || name.size() > kFieldTextLimit || value.size() > kFieldTextLimit) return EFI_INVALID_PARAMETER;
  if (!std::ranges::all_of(name, IsTokenCharacter)) return EFI_INVALID_PARAMETER;
  if (value.find_first_of("\r\n") != AsciiText::npos) return EFI_INVALID_PARAMETER;
  return {};
}

BufferBuilder& WriteText(BufferBuilder& builder, AsciiText text) {
  return builder.WriteBytes(BytesAt(text.data(), text.size()));
}

}  // namespace

Result<Buffer> NarrowUrl(const CHAR16* url) {
  if (url == nullptr) return EFI_INVALID_PARAMETER;
  // One character past the limit is enough to see that the URL is too long, without reading on to
  // its end.
  const Text wide = BoundedText(url, kUrlLimit + 1);
  if (wide.empty() || wide.size() > kUrlLimit) return EFI_INVALID_PARAMETER;
  Buffer narrow = TRY(Buffer::ForOverwrite(wide.size()));
  for (size_t index = 0; index < wide.size(); ++index) {
    if (!IsVisible(wide[index])) return EFI_INVALID_PARAMETER;
    narrow[index] = static_cast<uint8_t>(wide[index]);
  }
  return narrow;
}

Result<RequestUrl> ParseRequestUrl(AsciiText url) {
  RequestUrl parts;
  const size_t scheme_end = url.find("://");
  if (scheme_end == AsciiText::npos) return EFI_INVALID_PARAMETER;
  const AsciiText scheme = url.substr(0, scheme_end);
  if (EqualsNoCase(scheme, "https")) {
    parts.secure = true;
  } else if (!EqualsNoCase(scheme, "http")) {
    return EFI_UNSUPPORTED;
  }
  AsciiText rest = url.substr(scheme_end + 3);
  const size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  AsciiText authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);
  if (authority.find('@') != AsciiText::npos) return EFI_INVALID_PARAMETER;

  AsciiText port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == AsciiText::npos) return EFI_INVALID_PARAMETER;
    parts.host = authority.substr(1, close - 1);
    parts.bracketed = true;
    const AsciiText after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return EFI_INVALID_PARAMETER;
    if (!after.empty()) port = after.substr(1);
  } else {
    // An IPv6 literal without brackets fails here: "fe80::1" splits into the host "fe80" and the
    // port ":1", which ParsePort refuses.
    const size_t colon = authority.find(':');
    parts.host = authority.substr(0, colon);
    if (colon != AsciiText::npos) port = authority.substr(colon + 1);
    if (parts.host.find_first_of("[]") != AsciiText::npos) return EFI_INVALID_PARAMETER;
  }
  if (parts.host.empty()) return EFI_INVALID_PARAMETER;
  // "host:" keeps the scheme's port.
  const bool has_port = authority.find(':', parts.bracketed ? parts.host.size() + 2 : 0) != AsciiText::npos;
  // The colon is looked for behind the closing bracket, as a literal has colons of its own. In
  // "[fe80::1]:8080" the host has 7 characters, so the search starts at index 9, where the port's
  // colon stands.
  parts.port = has_port && !port.empty() ? TRY(ParsePort(port)) : (parts.secure ? kHttpsPort : kHttpPort);

  // The target stays empty, or starts with '?', when the URL has no path; BuildRequestHead
  // supplies the slash.
  parts.target = rest.substr(0, rest.find('#'));
  return parts;
}

Result<Buffer> BuildRequestHead(EFI_HTTP_METHOD method, const RequestUrl& url, EFI_HTTP_VERSION version,
                                std::span<const EFI_HTTP_HEADER> fields) {
  if (method != HttpMethodGet && method != HttpMethodHead) return EFI_UNSUPPORTED;
  if (version != HttpVersion10 && version != HttpVersion11) return EFI_UNSUPPORTED;
  bool has_host = false;
  // All fields are checked before the first byte is written, and the null check in CheckField must
  // come before FieldName is compared.
  for (const EFI_HTTP_HEADER& field : fields) {
    TRY(CheckField(field));
    has_host = has_host || EqualsNoCase(field.FieldName, "Host");
  }
  BufferBuilder builder;
  WriteText(builder, MethodName(method));
  WriteText(builder, " ");
  // A target of only a query still names the root.
  if (!url.target.starts_with('/')) WriteText(builder, "/");
  WriteText(builder, url.target);
  WriteText(builder, version == HttpVersion10 ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n");
  if (!has_host) {
    WriteText(builder, "Host: ");
    if (url.bracketed) WriteText(builder, "[");
    WriteText(builder, url.host);
    if (url.bracketed) WriteText(builder, "]");
    const uint16_t usual = url.secure ? kHttpsPort : kHttpPort;
    // A port is named only when it differs from the scheme's own: 443 is left out for https but
    // written for http.
    if (url.port != usual) {
      // A 16-bit port has at most five digits. They are stored lowest first, 8080 as "0808", and
      // written from the back. Zero would give no digits, but ParsePort never returns it.
      char digits[6];
      size_t count = 0;
      for (uint32_t port = url.port; port != 0; port /= 10) digits[count++] = static_cast<char>('0' + port % 10);
      WriteText(builder, ":");
      while (count != 0) builder.Write(digits[--count]);
    }
    WriteText(builder, "\r\n");
  }
  for (const EFI_HTTP_HEADER& field : fields) {
    WriteText(builder, field.FieldName);
    WriteText(builder, ": ");
    WriteText(builder, field.FieldValue);
    WriteText(builder, "\r\n");
  }
  // The empty line closes the head, and is written even when there are no caller's fields.
  WriteText(builder, "\r\n");
  // The writes above are not checked one by one; the outcome is what Finish returns.
  return builder.Finish();
}

EFI_HTTP_STATUS_CODE StatusCodeOf(uint16_t code) {
  struct Name {
    uint16_t code;
    EFI_HTTP_STATUS_CODE name;
  };
  static constexpr Name kNames[] = {
      {100, HTTP_STATUS_100_CONTINUE},
      {101, HTTP_STATUS_101_SWITCHING_PROTOCOLS},
      {200, HTTP_STATUS_200_OK},
      {201, HTTP_STATUS_201_CREATED},
      {202, HTTP_STATUS_202_ACCEPTED},
      {203, HTTP_STATUS_203_NON_AUTHORITATIVE_INFORMATION},
      {204, HTTP_STATUS_204_NO_CONTENT},
      {205, HTTP_STATUS_205_RESET_CONTENT},
      {206, HTTP_STATUS_206_PARTIAL_CONTENT},
      {300, HTTP_STATUS_300_MULTIPLE_CHOICES},
      {301, HTTP_STATUS_301_MOVED_PERMANENTLY},
      {302, HTTP_STATUS_302_FOUND},
      {303, HTTP_STATUS_303_SEE_OTHER},
      {304, HTTP_STATUS_304_NOT_MODIFIED},
      {305, HTTP_STATUS_305_USE_PROXY},
      {307, HTTP_STATUS_307_TEMPORARY_REDIRECT},
      {308, HTTP_STATUS_308_PERMANENT_REDIRECT},
      {400, HTTP_STATUS_400_BAD_REQUEST},
      {401, HTTP_STATUS_401_UNAUTHORIZED},
      {402, HTTP_STATUS_402_PAYMENT_REQUIRED},
      {403, HTTP_STATUS_403_FORBIDDEN},
      {404, HTTP_STATUS_404_NOT_FOUND},
      {405, HTTP_STATUS_405_METHOD_NOT_ALLOWED},
      {406, HTTP_STATUS_406_NOT_ACCEPTABLE},
      {407, HTTP_STATUS_407_PROXY_AUTHENTICATION_REQUIRED},
      {408, HTTP_STATUS_408_REQUEST_TIME_OUT},
      {409, HTTP_STATUS_409_CONFLICT},
      {410, HTTP_STATUS_410_GONE},
      {411, HTTP_STATUS_411_LENGTH_REQUIRED},
      {412, HTTP_STATUS_412_PRECONDITION_FAILED},
      {413, HTTP_STATUS_413_REQUEST_ENTITY_TOO_LARGE},
      {414, HTTP_STATUS_414_REQUEST_URI_TOO_LARGE},
      {415, HTTP_STATUS_415_UNSUPPORTED_MEDIA_TYPE},
      {416, HTTP_STATUS_416_REQUESTED_RANGE_NOT_SATISFIED},
      {417, HTTP_STATUS_417_EXPECTATION_FAILED},
      {500, HTTP_STATUS_500_INTERNAL_SERVER_ERROR},
      {501, HTTP_STATUS_501_NOT_IMPLEMENTED},
      {502, HTTP_STATUS_502_BAD_GATEWAY},
      {503, HTTP_STATUS_503_SERVICE_UNAVAILABLE},
      {504, HTTP_STATUS_504_GATEWAY_TIME_OUT},
      {505, HTTP_STATUS_505_HTTP_VERSION_NOT_SUPPORTED},
  };
  // A linear search by number, so the order of the table does not matter. A code without an entry,
  // such as 306, gives HTTP_STATUS_UNSUPPORTED_STATUS.
  const Name* found = std::ranges::find(kNames, code, &Name::code);
  return found != std::end(kNames) ? found->name : HTTP_STATUS_UNSUPPORTED_STATUS;
}

}  // namespace lumvo::firmware_core::network::http
