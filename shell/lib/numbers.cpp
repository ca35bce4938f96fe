// Tests and converts the numbers of command lines.
#include "shell/lib/numbers.h"

#include <algorithm>

#include "base/text/parse.h"

namespace lumvo::shell::inline lib {
namespace {

// The digits behind "0x", which may have more zeros in front; the text itself if it does not begin that way.
Text WithoutHexPrefix(Text text) {
  const Text rest = TrimStart(text, u"0");
  return rest.size() < text.size() && WideCharUpper(CharAt(rest, 0)) == u'X' ? rest.substr(1) : text;
}

}  // namespace

bool IsHexOrDecimalText(Text text, NumberSyntax syntax) {
  if (text.starts_with(u'-')) text.remove_prefix(1);
  if (text.empty()) return false;
  Text digits = WithoutHexPrefix(text);
  const bool hexadecimal = syntax.force_hex || digits.size() < text.size();
  if (syntax.stop_at_blank) digits = digits.substr(0, digits.find(u' '));
  return std::ranges::all_of(digits, [&](CHAR16 c) {
    return (hexadecimal ? IsHexDigitChar(c) : IsDecimalDigit(c)) || (syntax.time_numbers && c == u':');
  });
}

Result<uint64_t> TextToUint64(Text text, NumberSyntax syntax) {
  if (syntax.stop_at_blank) text = TrimStart(text);
  if (!IsHexOrDecimalText(text, syntax)) syntax.force_hex = true;
  if (!IsHexOrDecimalText(text, syntax)) return EFI_INVALID_PARAMETER;

  const Text digits = WithoutHexPrefix(text);
  if (digits.starts_with(u' ')) return EFI_INVALID_PARAMETER;
  const bool hexadecimal = syntax.force_hex || digits.size() < text.size();
  const ParsedNumber number = hexadecimal ? ParseHexUint64(digits) : ParseDecimalUint64(digits);
  if (EFI_ERROR(number.status)) return EFI_DEVICE_ERROR;
  return number.value;
}

}  // namespace lumvo::shell::inline lib
