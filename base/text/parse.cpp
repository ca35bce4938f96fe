// The text parsers.
#include "base/text/parse.h"

#include <algorithm>

namespace lumvo::inline base {
namespace {

template <class Char>
using View = std::basic_string_view<Char>;

template <class Char>
constexpr bool IsBlank(Char c) {
  return c == ' ' || c == '\t';
}

template <class Char>
View<Char> SkipAll(View<Char> text, Char skipped) {
  while (!text.empty() && text.front() == skipped) text.remove_prefix(1);
  return text;
}

template <class Char>
View<Char> SkipBlanks(View<Char> text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

template <class Char>
bool Accept(View<Char>& text, Char wanted) {
  const bool present = text.starts_with(wanted);
  if (present) text.remove_prefix(1);
  return present;
}

// Characters are compared as unsigned, so that no byte of ASCII text above 127 passes for a digit.
template <class Char>
constexpr CHAR16 Unsigned(Char c) {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

template <class Char>
BasicParsedNumber<Char> ReadDigits(View<Char> text, unsigned radix) {
  uint64_t value = 0;
  for (; IsHexDigitChar(Unsigned(CharAt(text, 0))) && HexDigitValue(Unsigned(text[0])) < radix; text.remove_prefix(1)) {
    const unsigned digit = HexDigitValue(Unsigned(text[0]));
    if (value > (UINT64_MAX - digit) / radix) return {EFI_UNSUPPORTED, UINT64_MAX, text};
    value = value * radix + digit;
  }
  return {EFI_SUCCESS, value, text};
}

template <class Char>
BasicParsedNumber<Char> ParseDecimal(View<Char> text) {
  if (text.size() > kTextLimit) return {EFI_INVALID_PARAMETER, 0, text};
  return ReadDigits(SkipBlanks(text), 10);
}

template <class Char>
BasicParsedNumber<Char> ParseHex(View<Char> text) {
  if (text.size() > kTextLimit) return {EFI_INVALID_PARAMETER, 0, text};
  const View<Char> number = SkipBlanks(text);
  View<Char> digits = SkipAll(number, Char{'0'});
  if (number.starts_with(Char{'0'}) && WideCharUpper(Unsigned(CharAt(digits, 0))) == u'X') digits.remove_prefix(1);
  return ReadDigits(digits, 16);
}

enum class PrefixDigits : uint8_t { kRequired, kOptional };

template <class Char>
Result<EFI_IPv4_ADDRESS> ParseIpv4(View<Char> text, PrefixDigits prefix_digits) {
  if (text.size() > kTextLimit) return EFI_INVALID_PARAMETER;
  constexpr uint64_t kLargestPart = 255;
  constexpr uint64_t kLongestPrefix = 32;
  EFI_IPv4_ADDRESS address{};
  for (size_t index = 0; index < sizeof(address.Addr); ++index) {
    if (index > 0 && !Accept(text, Char{'.'})) return EFI_INVALID_PARAMETER;
    if (!IsDecimalDigit(Unsigned(CharAt(text, 0)))) return EFI_INVALID_PARAMETER;
    const BasicParsedNumber<Char> part = ReadDigits(text, 10);
    if (EFI_ERROR(part.status) || part.value > kLargestPart) return EFI_INVALID_PARAMETER;
    address.Addr[index] = static_cast<uint8_t>(part.value);
    text = part.rest;
  }
  if (Accept(text, Char{'/'})) {
    const bool has_digits = IsDecimalDigit(Unsigned(CharAt(text, 0)));
    if (!has_digits && prefix_digits == PrefixDigits::kRequired) return EFI_INVALID_PARAMETER;
    const BasicParsedNumber<Char> prefix = ReadDigits(text, 10);
    if (EFI_ERROR(prefix.status) || prefix.value > kLongestPrefix) return EFI_INVALID_PARAMETER;
    text = prefix.rest;
  }
  if (!text.empty()) return EFI_INVALID_PARAMETER;
  return address;
}

// A whole IPv6 text, whatever the parser's own complaint.
Result<ParsedIpv6> ParseWholeIpv6(Text text) {
  const Result<ParsedIpv6> parsed = ParseIpv6Text(text);
  if (!parsed || !parsed->rest.empty()) return EFI_INVALID_PARAMETER;
  return parsed;
}

class Ipv6Parser {
 public:
  explicit Ipv6Parser(Text text) : rest_(text) {}

  Result<ParsedIpv6> Parse() {
    TRY(ReadGroups());
    const uint8_t prefix_length = TRY(ReadPrefixLength());
    if ((count_ == kGroups) == HasGap()) return EFI_UNSUPPORTED;
    return ParsedIpv6{Expand(), prefix_length, rest_};
  }

 private:
  static constexpr size_t kGroups = 8;
  static constexpr size_t kGroupDigits = 4;
  static constexpr uint64_t kAddressBits = 128;

  bool HasGap() const { return gap_ != kGroups; }
  bool AtDigit() const { return IsHexDigitChar(CharAt(rest_, 0)); }

  bool Accept(CHAR16 c) {
    const bool present = rest_.starts_with(c);
    if (present) rest_.remove_prefix(1);
    return present;
  }

  Result<void> ReadGroups() {
    do {
      if (!AtDigit()) {
        TRY(ReadGap());
        if (!AtDigit()) break;
      }
      TRY(ReadGroup());
    } while (count_ < kGroups && Accept(u':'));
    return {};
  }

  // After a group, the first of the two colons has been read as that group's separator.
  Result<void> ReadGap() {
    if (HasGap() || !Accept(u':') || (count_ == 0 && !Accept(u':'))) return EFI_UNSUPPORTED;
    gap_ = count_;
    return {};
  }

  Result<void> ReadGroup() {
    const ParsedNumber group = ParseHexUint64(rest_);
    if (EFI_ERROR(group.status) || rest_.size() - group.rest.size() > kGroupDigits) return EFI_UNSUPPORTED;
    groups_[count_++] = static_cast<uint16_t>(group.value);
    rest_ = group.rest;
    return {};
  }

  Result<uint8_t> ReadPrefixLength() {
    if (!Accept(u'/')) return ParsedIpv6::kNoPrefix;
    const ParsedNumber length = ParseDecimalUint64(rest_);
    if (!IsDecimalDigit(CharAt(rest_, 0)) || length.value > kAddressBits) return EFI_UNSUPPORTED;
    rest_ = length.rest;
    return static_cast<uint8_t>(length.value);
  }

  EFI_IPv6_ADDRESS Expand() const {
    EFI_IPv6_ADDRESS address{};
    for (size_t index = 0; index < count_; ++index) {
      const size_t place = index < gap_ ? index : index + kGroups - count_;
      Store(address.Addr, place * sizeof(uint16_t), std::byteswap(groups_[index]));
    }
    return address;
  }

  Text rest_;
  uint16_t groups_[kGroups] = {};
  size_t count_ = 0;
  size_t gap_ = kGroups;  // The number of groups in front of the "::".
};

}  // namespace

ParsedNumber ParseDecimalUint64(Text text) { return ParseDecimal(text); }
ParsedNumber ParseHexUint64(Text text) { return ParseHex(text); }
ParsedAsciiNumber ParseAsciiDecimal(AsciiText text) { return ParseDecimal(text); }
ParsedAsciiNumber ParseAsciiHex(AsciiText text) { return ParseHex(text); }

size_t ParseHexUintn(Text text) { return ParseHexUint64(text).Checked().value_or(SIZE_MAX); }
size_t AsciiDecimalValue(AsciiText text) { return ParseAsciiDecimal(text).Checked().value_or(SIZE_MAX); }
size_t AsciiHexValue(AsciiText text) { return ParseAsciiHex(text).Checked().value_or(SIZE_MAX); }

Result<void> ParseHexBytes(Text text, MutableBytes bytes) {
  if (text.size() > kTextLimit || text.size() % 2 != 0) return EFI_INVALID_PARAMETER;
  if (bytes.size() < text.size() / 2) return EFI_BUFFER_TOO_SMALL;
  if (!std::ranges::all_of(text, IsHexDigitChar)) return EFI_UNSUPPORTED;
  for (size_t index = 0; index < text.size(); index += 2) {
    bytes[index / 2] = static_cast<uint8_t>(HexDigitValue(text[index]) << 4 | HexDigitValue(text[index + 1]));
  }
  return {};
}

Result<EFI_GUID> ParseGuidText(Text text) {
  constexpr size_t kFieldDigits[] = {8, 4, 4, 4, 12};
  EFI_GUID guid{};
  MutableBytes unfilled = MutableBytesOf(guid);
  text = text.substr(0, kGuidTextLength);
  for (const size_t digits : kFieldDigits) {
    const Text field = TakeField(text, u'-');
    if (field.size() != digits) return EFI_UNSUPPORTED;
    TRY(ParseHexBytes(field, unfilled));
    unfilled = unfilled.subspan(digits / 2);
  }
  guid.Data1 = ReverseBytes32(guid.Data1);
  guid.Data2 = std::byteswap(guid.Data2);
  guid.Data3 = std::byteswap(guid.Data3);
  return guid;
}

Result<ParsedIpv6> ParseIpv6Text(Text text) {
  if (text.size() > kTextLimit) return EFI_INVALID_PARAMETER;
  return Ipv6Parser(text).Parse();
}

Result<EFI_IPv4_ADDRESS> ParseAsciiIpv4(AsciiText text) { return ParseIpv4(text, PrefixDigits::kOptional); }
Result<EFI_IPv4_ADDRESS> ParseWideIpv4(Text text) { return ParseIpv4(text, PrefixDigits::kOptional); }
Result<EFI_IPv4_ADDRESS> ParseIpv4AddressText(Text text) { return ParseIpv4(text, PrefixDigits::kRequired); }

Result<EFI_IPv6_ADDRESS> ParseAsciiIpv6(AsciiText text) {
  // Eight groups of four digits, seven colons and "/128": no longer text is an address.
  constexpr size_t kLongestText = 43;
  if (text.size() > kLongestText) return EFI_INVALID_PARAMETER;
  CHAR16 wide[kLongestText];
  std::ranges::transform(text, wide, Unsigned<char>);
  return TRY(ParseWholeIpv6(Text(wide, text.size()))).address;
}

Result<EFI_IPv6_ADDRESS> ParseIpv6AddressOnly(Text text) {
  const ParsedIpv6 parsed = TRY(ParseWholeIpv6(text));
  if (parsed.prefix_length != ParsedIpv6::kNoPrefix) return EFI_INVALID_PARAMETER;
  return parsed.address;
}

Result<Ipv6Prefix> ParseIpv6AddressPrefix(Text text) {
  const ParsedIpv6 parsed = TRY(ParseWholeIpv6(text));
  return Ipv6Prefix{parsed.address, parsed.prefix_length};
}

}  // namespace lumvo::inline base
