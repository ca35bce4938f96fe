// Boot URIs as HTTP boot reads them from a device path, a DHCP offer or the setup page: the parts of the text, the
// host, the port and an IPv6 literal, percent escapes, and the two schemes that it speaks.
#pragma once

#include <array>

#include "base/text/string.h"

namespace lumvo::network::http_boot {

enum class UrlField : uint8_t { kScheme, kAuthority, kPath, kQuery, kFragment, kUserInformation, kHost, kPort };

// Where each part lies in the text that was parsed, which must outlive it; the text itself is not copied.
struct UrlParseResult {
  struct Span {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  static constexpr size_t kFieldCount = 8;

  bool Has(UrlField field) const { return (mask & (1U << static_cast<uint8_t>(field))) != 0; }
  Span Of(UrlField field) const { return spans[static_cast<uint8_t>(field)]; }
  // The part's text in the parsed text; empty when it is absent.
  AsciiText Text(AsciiText url, UrlField field) const {
    return Has(field) ? url.substr(Of(field).offset, Of(field).length) : AsciiText();
  }

  uint32_t mask = 0;
  std::array<Span, kFieldCount> spans{};
};

// EFI_INVALID_PARAMETER for empty text, and for text with a CR, LF or space or two "@" in a row in its authority.
Result<UrlParseResult> ParseUrlText(AsciiText url);

// "%" and two hexadecimal digits become the byte that they give; a "%" without them is EFI_INVALID_PARAMETER, and so is
// empty text.
Result<AsciiString> DecodePercentEscapes(AsciiText text);

// The decoded host: EFI_NOT_FOUND without one.
Result<AsciiString> UrlHostText(AsciiText url, const UrlParseResult& parsed);

// EFI_NOT_FOUND without a port; EFI_INVALID_PARAMETER for one that is not all digits or above 65535.
Result<uint16_t> UrlPortNumber(AsciiText url, const UrlParseResult& parsed);

// The address of a host written as "[...]": EFI_NOT_FOUND without a host, EFI_INVALID_PARAMETER for any other host.
// A prefix length behind the address is taken and not used.
Result<EFI_IPv6_ADDRESS> UrlIpv6Host(AsciiText url, const UrlParseResult& parsed);

// Whether a DHCPv4 offer's host is four dotted numbers, with an optional prefix length, rather than a name. A host that
// cannot be decoded counts as a name.
bool IsIpv4LiteralHost(AsciiText url, const UrlParseResult& parsed);

// Lower-cases the scheme in place, up to the first ":", and accepts "http://" and "https://" alone:
// EFI_INVALID_PARAMETER for any other.
template <class Char>
Result<void> VerifyUriScheme(std::span<Char> uri);

inline constexpr AsciiText kHttpsPrefix = "https://";

}  // namespace lumvo::network::http_boot
