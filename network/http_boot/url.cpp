// Splitting a boot URI into its parts, in two passes: the whole text, then its authority.
#include "network/http_boot/url.h"

#include "base/text/parse.h"

namespace lumvo::network::http_boot {
namespace {

constexpr uint32_t kLargestPort = 65535;

bool IsBlankOrLineEnd(char c) { return c == '\r' || c == '\n' || c == ' '; }

// Counts characters into parts: a character of the same part as the one counted before lengthens it, any other
// opens the part where it stands.
class FieldCounter {
 public:
  explicit FieldCounter(UrlParseResult& result, uint32_t base = 0) : result_(result), base_(base) {}

  void Count(UrlField field, size_t position) {
    auto& span = result_.spans[static_cast<uint8_t>(field)];
    if (last_ == field) {
      ++span.length;
    } else {
      result_.mask |= 1U << static_cast<uint8_t>(field);
      span = {.offset = base_ + static_cast<uint32_t>(position), .length = 1};
      last_ = field;
    }
  }

 private:
  UrlParseResult& result_;
  uint32_t base_;
  std::optional<UrlField> last_;
};

enum class State : uint8_t {
  kStart,
  kScheme,
  kFirstSlash,
  kSecondSlash,
  kAuthority,
  kPath,
  kQuery,
  kFragment,
};

Result<void> SplitWhole(AsciiText url, UrlParseResult& result, bool& has_user_information) {
  FieldCounter counter(result);
  State state = State::kStart;
  bool after_at = false;
  for (size_t position = 0; position < url.size(); ++position) {
    const char c = url[position];
    if (IsBlankOrLineEnd(c)) return EFI_INVALID_PARAMETER;
    if (state == State::kStart) {
      if (c == '*' || c == '/') {
        state = State::kPath;
        counter.Count(UrlField::kPath, position);
        continue;
      }
      state = State::kScheme;
    }
    switch (state) {
      case State::kStart: break;
      case State::kScheme:
        if (c == ':')
          state = State::kFirstSlash;
        else
          counter.Count(UrlField::kScheme, position);
        break;
      case State::kFirstSlash:
        if (c == '/') state = State::kSecondSlash;
        break;
      case State::kSecondSlash:
        if (c == '/') state = State::kAuthority;
        break;
      case State::kAuthority:
        if (c == '@') {
          if (after_at) return EFI_INVALID_PARAMETER;
          has_user_information = true;
          counter.Count(UrlField::kAuthority, position);
        } else if (c == '/') {
          state = State::kPath;
          counter.Count(UrlField::kPath, position);
        } else if (c == '?') {
          state = State::kQuery;
        } else if (c == '#') {
          state = State::kFragment;
        } else {
          counter.Count(UrlField::kAuthority, position);
        }
        after_at = c == '@';
        break;
      case State::kPath:
        if (c == '?')
          state = State::kQuery;
        else if (c == '#')
          state = State::kFragment;
        else
          counter.Count(UrlField::kPath, position);
        break;
      case State::kQuery:
        if (c == '#')
          state = State::kFragment;
        else
          counter.Count(UrlField::kQuery, position);
        break;
      case State::kFragment: counter.Count(UrlField::kFragment, position); break;
    }
  }
  return {};
}

void SplitAuthority(AsciiText authority, uint32_t offset, bool has_user_information, UrlParseResult& result) {
  FieldCounter counter(result, offset);
  enum class Part : uint8_t { kUser, kHost, kLiteral, kPort } part = has_user_information ? Part::kUser : Part::kHost;
  for (size_t position = 0; position < authority.size(); ++position) {
    const char c = authority[position];
    switch (part) {
      case Part::kUser:
        if (c == '@')
          part = Part::kHost;
        else
          counter.Count(UrlField::kUserInformation, position);
        break;
      case Part::kHost:
        if (c == ':') {
          part = Part::kPort;
          break;
        }
        if (c == '[') part = Part::kLiteral;
        counter.Count(UrlField::kHost, position);
        break;
      case Part::kLiteral:
        if (c == ']') part = Part::kHost;
        counter.Count(UrlField::kHost, position);
        break;
      case Part::kPort: counter.Count(UrlField::kPort, position); break;
    }
  }
}

}  // namespace

Result<UrlParseResult> ParseUrlText(AsciiText url) {
  if (url.empty() || url.size() > kTextLimit) return EFI_INVALID_PARAMETER;
  UrlParseResult result;
  bool has_user_information = false;
  TRY(SplitWhole(url, result, has_user_information));
  if (result.Has(UrlField::kAuthority)) {
    const auto authority = result.Of(UrlField::kAuthority);
    SplitAuthority(url.substr(authority.offset, authority.length), authority.offset, has_user_information, result);
  }
  return result;
}

Result<AsciiString> DecodePercentEscapes(AsciiText text) {
  if (text.empty()) return EFI_INVALID_PARAMETER;
  AsciiString decoded;
  for (size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    if (c == '%') {
      if (!IsAsciiHexDigit(CharAt(text, index + 1)) || !IsAsciiHexDigit(CharAt(text, index + 2)))
        return EFI_INVALID_PARAMETER;
      c = static_cast<char>(AsciiHexDigitValue(text[index + 1]) << 4 | AsciiHexDigitValue(text[index + 2]));
      index += 2;
    }
    TRY(decoded.Append(c));
  }
  return decoded;
}

Result<AsciiString> UrlHostText(AsciiText url, const UrlParseResult& parsed) {
  if (!parsed.Has(UrlField::kHost)) return EFI_NOT_FOUND;
  return DecodePercentEscapes(parsed.Text(url, UrlField::kHost));
}

Result<uint16_t> UrlPortNumber(AsciiText url, const UrlParseResult& parsed) {
  if (!parsed.Has(UrlField::kPort)) return EFI_NOT_FOUND;
  const AsciiString port = TRY(DecodePercentEscapes(parsed.Text(url, UrlField::kPort)));
  if (!std::ranges::all_of(port.View(), [](char c) { return IsDecimalDigit(static_cast<uint8_t>(c)); }))
    return EFI_INVALID_PARAMETER;
  const auto value = ParseAsciiDecimal(port.View()).Checked();
  if (!value || *value > kLargestPort) return EFI_INVALID_PARAMETER;
  return static_cast<uint16_t>(*value);
}

Result<EFI_IPv6_ADDRESS> UrlIpv6Host(AsciiText url, const UrlParseResult& parsed) {
  if (!parsed.Has(UrlField::kHost)) return EFI_NOT_FOUND;
  const AsciiText host = parsed.Text(url, UrlField::kHost);
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return EFI_INVALID_PARAMETER;
  const AsciiText inside = host.substr(1, host.size() - 2);
  const AsciiString decoded = TRY(DecodePercentEscapes(inside));
  const auto address = ParseAsciiIpv6(decoded.View());
  if (!address) return EFI_INVALID_PARAMETER;
  return *address;
}

bool IsIpv4LiteralHost(AsciiText url, const UrlParseResult& parsed) {
  const auto host = UrlHostText(url, parsed);
  return host && ParseAsciiIpv4(host->View()).has_value();
}

template <class Char>
Result<void> VerifyUriScheme(std::span<Char> uri) {
  size_t index = 0;
  for (; index < uri.size() && uri[index] != Char{0} && uri[index] != Char{':'}; ++index) {
    uri[index] =
        static_cast<Char>(WideCharLower(static_cast<CHAR16>(static_cast<std::make_unsigned_t<Char>>(uri[index]))));
  }
  const auto begins = [&](AsciiText prefix) {
    if (uri.size() < prefix.size()) return false;
    return std::ranges::equal(uri.first(prefix.size()), prefix,
                              [](Char c, char p) { return c == static_cast<Char>(p); });
  };
  if (begins("http://") || begins(kHttpsPrefix)) return {};
  return EFI_INVALID_PARAMETER;
}

template Result<void> VerifyUriScheme<char>(std::span<char> uri);
template Result<void> VerifyUriScheme<CHAR16>(std::span<CHAR16> uri);

}  // namespace lumvo::network::http_boot
