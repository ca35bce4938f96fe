// The text parsers.
#include "base/text/parse.h"

#include <algorithm>

namespace lumvo::inline base {
namespace {

constexpr Text kBlanks = u" \t";

ParsedNumber ReadDigits(Text text, unsigned radix) {
  uint64_t value = 0;
  for (; IsHexDigitChar(CharAt(text, 0)) && HexDigitValue(text[0]) < radix; text.remove_prefix(1)) {
    const unsigned digit = HexDigitValue(text[0]);
    if (value > (UINT64_MAX - digit) / radix) return {EFI_UNSUPPORTED, UINT64_MAX, text};
    value = value * radix + digit;
  }
  return {EFI_SUCCESS, value, text};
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

ParsedNumber ParseDecimalUint64(Text text) {
  if (text.size() > kTextLimit) return {EFI_INVALID_PARAMETER, 0, text};
  return ReadDigits(TrimStart(text, kBlanks), 10);
}

ParsedNumber ParseHexUint64(Text text) {
  if (text.size() > kTextLimit) return {EFI_INVALID_PARAMETER, 0, text};
  const Text number = TrimStart(text, kBlanks);
  Text digits = TrimStart(number, u"0");
  if (number.starts_with(u'0') && WideCharUpper(CharAt(digits, 0)) == u'X') digits.remove_prefix(1);
  return ReadDigits(digits, 16);
}

size_t ParseHexUintn(Text text) { return ParseHexUint64(text).Checked().value_or(SIZE_MAX); }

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

}  // namespace lumvo::inline base
