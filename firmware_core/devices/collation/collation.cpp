// Comparing, matching and converting text.
#include "firmware_core/devices/collation/collation.h"

#include <optional>

#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/collation/characters.h"
#include "uefi/protocol/unicode_collation.h"

namespace lumvo::firmware_core::devices::collation {
namespace {

using Protocol = EFI_UNICODE_COLLATION_PROTOCOL;

bool IsInSet(CHAR16 c, Text set) {
  while (!set.empty()) {
    const bool range = set.size() > 2 && set[1] == u'-';
    if (c >= ToUpper(set[0]) && c <= ToUpper(set[range ? 2 : 0])) return true;
    set.remove_prefix(range ? 3 : 1);
  }
  return false;
}

// The pattern after its first element, if that element takes the character.
std::optional<Text> MatchOne(CHAR16 c, Text pattern) {
  if (pattern.empty()) return std::nullopt;
  if (pattern[0] == u'[') {
    const size_t end = pattern.find(u']');
    if (end == Text::npos || !IsInSet(ToUpper(c), pattern.substr(1, end - 1))) return std::nullopt;
    return pattern.substr(end + 1);
  }
  if (pattern[0] != u'?' && ToUpper(pattern[0]) != ToUpper(c)) return std::nullopt;
  return pattern.substr(1);
}

ptrdiff_t Compare(Protocol&, const CHAR16* first, const CHAR16* second) {
  for (; *first != 0 && ToUpper(*first) == ToUpper(*second); ++second) ++first;
  return ToUpper(*first) - ToUpper(*second);
}

bool Match(Protocol&, Text text, Text pattern) { return MatchesPattern(text, pattern); }

template <CHAR16 kConvert(CHAR16)>
void ConvertCase(Protocol&, CHAR16* text) {
  for (; *text != 0; ++text) *text = kConvert(*text);
}

void FromFatName(Protocol&, size_t size, const char* name, CHAR16* text) {
  for (const char c : BoundedText(name, size)) *text++ = static_cast<uint8_t>(c);
  *text = 0;
}

// Says whether a character had to be replaced.
bool ToFatName(Protocol&, Text text, size_t size, char* name) {
  bool replaced = false;
  size_t length = 0;
  for (const CHAR16 c : text) {
    if (c == u'.' || c == u' ' || length == size) continue;
    const CHAR16 upper = ToUpper(c);
    const bool legal = (upper >= u'A' && upper <= u'Z') || IsDecimalDigit(c) || Text(u"$%'-_@~`!(){}^#&").contains(c);
    name[length++] = legal ? static_cast<char>(upper) : '_';
    replaced |= !legal;
  }
  return replaced;
}

constexpr Protocol kCollation{
    .StriColl = Function<&Compare>,
    .MetaiMatch = Function<&Match>,
    .StrLwr = Function<&ConvertCase<ToLower>>,
    .StrUpr = Function<&ConvertCase<ToUpper>>,
    .FatToStr = Function<&FromFatName>,
    .StrToFat = Function<&ToFatName>,
    .SupportedLanguages = "en;fr",
};

}  // namespace

// Only the latest star ever needs to take more, so no pattern costs more than its length times the text's.
bool MatchesPattern(Text text, Text pattern) {
  std::optional<Text> after_star;
  Text text_at_star;
  while (!text.empty()) {
    if (pattern.starts_with(u'*')) {
      after_star = pattern = pattern.substr(1);
      text_at_star = text;
    } else if (const auto rest = MatchOne(text[0], pattern)) {
      pattern = *rest;
      text.remove_prefix(1);
    } else if (after_star) {
      pattern = *after_star;
      text = text_at_star = text_at_star.substr(1);
    } else {
      return false;
    }
  }
  return TrimStart(pattern, u"*").empty();
}

Result<void> Install(EFI_HANDLE image) { return InstallForGood(image, {&kCollation}).Status(); }

}  // namespace lumvo::firmware_core::devices::collation
