// Boot URIs of any bytes: every part lies inside the text, in order, and the host, port and scheme checks answer
// with a status.
#include "network/http_boot/url.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace network::http_boot;

FUZZ(input) {
  static const Machine machine({.console = false});
  const AsciiText url = AsAscii(input);
  const auto parsed = ParseUrlText(url);
  if (!parsed) {
    Require(parsed.error() == EFI_INVALID_PARAMETER);
    return;
  }
  for (size_t field = 0; field < UrlParseResult::kFieldCount; ++field) {
    const auto span = parsed->spans[field];
    if (!parsed->Has(static_cast<UrlField>(field))) continue;
    Require(span.length > 0 && span.offset + span.length <= url.size());
  }
  if (parsed->Has(UrlField::kHost)) {
    const auto authority = parsed->Of(UrlField::kAuthority);
    const auto host = parsed->Of(UrlField::kHost);
    Require(host.offset >= authority.offset && host.offset + host.length <= authority.offset + authority.length);
  }
  if (const auto host = UrlHostText(url, *parsed)) Require(host->size() <= parsed->Of(UrlField::kHost).length);
  Ignore(UrlPortNumber(url, *parsed));
  Ignore(UrlIpv6Host(url, *parsed));
  Ignore(IsIpv4LiteralHost(url, *parsed));
  std::string copy(url);
  if (VerifyUriScheme(std::span(copy))) Require(copy.starts_with("http://") || copy.starts_with("https://"));
}

}  // namespace lumvo::tests
