// What the HTTP client sends, apart from any connection: the parts of a request's URL, and the request's head in the
// bytes that go on the wire. Nothing a caller gives can add a line to the head or a field to it.
#pragma once

#include "base/containers/vector.h"
#include "base/result/result.h"
#include "base/text/text.h"
#include "uefi/protocol/http.h"

namespace lumvo::firmware_core::network::http {

struct RequestUrl {
  bool secure = false;  // https
  AsciiText host;       // An IPv6 literal without its brackets.
  bool bracketed = false;
  uint16_t port = 0;
  AsciiText target;  // The path and the query, "/" for none; the fragment is the client's own.
};

// The URL's characters, which must be visible ASCII: a blank, CR or NUL would change the request line.
Result<Buffer> NarrowUrl(const CHAR16* url);

// "http://host[:port][/path][?query][#fragment]", and the same for https. Another scheme is EFI_UNSUPPORTED; user
// information, an empty host or a bad port is EFI_INVALID_PARAMETER. Views into the text.
Result<RequestUrl> ParseRequestUrl(AsciiText url);

// The request line and head: the caller's fields as given, checked, with a Host field from the URL in front of them
// when they have none. Only GET and HEAD are spoken.
Result<Buffer> BuildRequestHead(EFI_HTTP_METHOD method, const RequestUrl& url, EFI_HTTP_VERSION version,
                                std::span<const EFI_HTTP_HEADER> fields);

// The standard's name of a status code; unsupported for codes it does not list.
EFI_HTTP_STATUS_CODE StatusCodeOf(uint16_t code);

}  // namespace lumvo::firmware_core::network::http
