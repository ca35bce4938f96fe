// Login key texts.
#include "network/iscsi/key_text.h"

#include "base/text/parse.h"

namespace lumvo::network::iscsi {

Result<KeyValueList> KeyValueList::ParseKeyValueText(Bytes text) {
  KeyValueList list;
  std::string_view rest = AsAscii(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos) return EFI_PROTOCOL_ERROR;
    const std::string_view pair = rest.substr(0, end);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return EFI_PROTOCOL_ERROR;
    TRY(list.pairs_.Append({pair.substr(0, equals), pair.substr(equals + 1)}));
    rest.remove_prefix(end + 1);
  }
  return list;
}

std::optional<std::string_view> KeyValueList::TakeKeyValue(std::string_view key) {
  for (size_t index = 0; index < pairs_.size(); ++index) {
    if (pairs_[index].key != key) continue;
    const std::string_view value = pairs_[index].value;
    pairs_.Erase(index);
    return value;
  }
  return std::nullopt;
}

void AppendKeyValueToPdu(BufferBuilder& text, std::string_view key, std::string_view value) {
  text.Write(key).Write(uint8_t{'='}).Write(value).Write(uint8_t{0});
}

uint64_t ParseChapNumberText(std::string_view text) {
  const bool hexadecimal = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = hexadecimal ? text.substr(2) : text;
  if (digits.empty()) return UINT64_MAX;
  uint64_t value = 0;
  for (const char digit : digits) {
    const bool valid = hexadecimal ? IsAsciiHexDigit(digit) : digit >= '0' && digit <= '9';
    if (!valid) return UINT64_MAX;
    const uint64_t base = hexadecimal ? 16 : 10;
    const uint64_t digit_value = hexadecimal ? AsciiHexDigitValue(digit) : uint64_t(digit - '0');
    if (value > (UINT64_MAX - digit_value) / base) return UINT64_MAX;
    value = value * base + digit_value;
  }
  return value;
}

}  // namespace lumvo::network::iscsi
