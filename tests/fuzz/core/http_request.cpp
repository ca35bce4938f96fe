// A request's URL and a caller's field of any characters, as the HTTP client writes the request from them: the URL's
// parts lie inside its text, and a head that is written has exactly its own lines, the request line, Host and the
// field, so that nothing in the URL or the field can add a line or end the head early.
#include <algorithm>
#include <string>

#include "firmware_core/network/http/request.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {
using namespace firmware_core::network::http;

namespace {

bool Inside(AsciiText part, AsciiText whole) {
  return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

// The URL runs up to the first zero byte; what follows it is the field's value.
FUZZ(input) {
  const AsciiText all = AsAscii(input);
  const size_t end = std::min(all.find('\0'), all.size());
  std::u16string wide = WideText(input.first(end));
  const std::string value(all.substr(std::min(end + 1, all.size())));

  const auto narrow = NarrowUrl(reinterpret_cast<const CHAR16*>(wide.c_str()));
  if (!narrow) return;
  const AsciiText url = AsAscii(*narrow);
  Require(url.size() == wide.size() && url.find_first_of(std::string_view(" \r\n\0", 4)) == AsciiText::npos);
  const auto parts = ParseRequestUrl(url);
  if (!parts) return;
  Require(!parts->host.empty() && parts->port != 0 && Inside(parts->host, url) && Inside(parts->target, url));

  char name[] = "X-Test";
  const EFI_HTTP_HEADER field{.FieldName = name, .FieldValue = const_cast<char*>(value.c_str())};
  // The field's value is read up to its terminator; only a line break in it, or a length beyond any field's, refuses
  // the request. A URL that parsed always makes one.
  const std::string_view given(value.c_str());
  constexpr size_t kLongestField = 64 * 1024;
  const bool refused = given.find_first_of("\r\n") != std::string_view::npos || given.size() > kLongestField;
  for (const EFI_HTTP_METHOD method : {HttpMethodGet, HttpMethodHead}) {
    const auto head = BuildRequestHead(method, *parts, HttpVersion11, std::span(&field, 1));
    Require(head.has_value() == !refused);
    if (!head) continue;
    const AsciiText text = AsAscii(*head);
    constexpr size_t kLines = 4;  // The request line, Host, the field and the empty line.
    Require(std::ranges::count(text, '\n') == kLines && std::ranges::count(text, '\r') == kLines);
    Require(text.find("\r\n\r\n") == text.size() - 4 &&
            text.starts_with(method == HttpMethodHead ? "HEAD /" : "GET /"));
  }
}

}  // namespace lumvo::tests
