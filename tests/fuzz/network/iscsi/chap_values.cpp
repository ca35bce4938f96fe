// CHAP's hexadecimal values and the login's numbers: what parses writes back as the same bytes, and no length or
// number comes out larger than its text allows.
#include "network/iscsi/chap.h"
#include "network/iscsi/key_text.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;

FUZZ(input) {
  using namespace network::iscsi;
  const std::string_view text = AsAscii(input);
  std::array<uint8_t, kChapChallengeLimit> bytes{};
  if (const Result<size_t> count = ParseHexValueText(text, bytes)) {
    tests::Require(*count > 0 && *count <= bytes.size());
    std::array<char, 2 * kChapChallengeLimit + 3> formatted;
    const Result<std::string_view> again = FormatHexValueText(Bytes(bytes).first(*count), formatted);
    tests::Require(again.has_value() && again->size() == 2 + 2 * *count);
    std::array<uint8_t, kChapChallengeLimit> reparsed{};
    tests::Require(ParseHexValueText(*again, reparsed).value_or(0) == *count && reparsed == bytes);
  }
  // A number is all digits of its base, and nothing else.
  if (ParseChapNumberText(text) != UINT64_MAX) {
    const bool hexadecimal = text.starts_with("0x") || text.starts_with("0X");
    const std::string_view digits = hexadecimal ? text.substr(2) : text;
    tests::Require(!digits.empty() &&
                   digits.find_first_not_of(hexadecimal ? "0123456789abcdefABCDEF" : "0123456789") == digits.npos);
  }
  if (const Result<KeyValueList> keys = KeyValueList::ParseKeyValueText(input)) {
    tests::Require(keys->size() <= input.size() / 2);
  }
}
