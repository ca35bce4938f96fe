// Compares and matches through the collation protocol.
#include "shell/lib/collation.h"

#include "base/services/language.h"
#include "base/services/protocol.h"
#include "uefi/protocol/unicode_collation.h"

namespace lumvo::shell::inline lib {
namespace {

constinit EFI_UNICODE_COLLATION_PROTOCOL* collation = nullptr;

// The protocol wants terminators. Views are compared a piece at a time, so that comparing needs no pool and cannot
// fail.
class Piece {
 public:
  explicit Piece(Text& rest) {
    const size_t length = rest.copy(characters_, kLength);
    characters_[length] = 0;
    rest.remove_prefix(length);
  }

  const CHAR16* CString() const { return characters_; }

 private:
  static constexpr size_t kLength = 63;
  CHAR16 characters_[kLength + 1];
};

}  // namespace

Result<void> SelectCollationProtocol() {
  if (collation != nullptr) return {};
  const AsciiString language = TRY(ReadPlatformLanguage());
  for (EFI_HANDLE handle : TRY(HandlesWith(EFI_UNICODE_COLLATION_PROTOCOL::kGuid))) {
    const auto candidate = ProtocolOn<EFI_UNICODE_COLLATION_PROTOCOL>(handle);
    if (!candidate) continue;
    const bool fits = language.empty() || PickBestLanguage(TerminatedAscii((*candidate)->SupportedLanguages),
                                                           LanguageCodes::kRfc4646, {language});
    if (fits || collation == nullptr) collation = *candidate;
    if (fits) break;
  }
  return collation == nullptr ? EFI_UNSUPPORTED : EFI_SUCCESS;
}

ptrdiff_t CompareTextNoCase(Text first, Text second) {
  if (collation == nullptr) return WideCompareNoCase(first, second);
  ptrdiff_t order = 0;
  while (order == 0 && !(first.empty() && second.empty())) {
    order = collation->StriColl(collation, Piece(first).CString(), Piece(second).CString());
  }
  return order;
}

bool EqualsNoCase(Text first, Text second) {
  return first.size() == second.size() && CompareTextNoCase(first, second) == 0;
}

bool StartsWithNoCase(Text text, Text start) { return EqualsNoCase(text.substr(0, start.size()), start); }

bool EndsWithNoCase(Text text, Text end) {
  return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

bool MatchesPattern(TerminatedText name, TerminatedText pattern) {
  if (collation == nullptr) return EqualsNoCase(name, pattern);
  return collation->MetaiMatch(collation, name.CString(), pattern.CString()) != 0;
}

}  // namespace lumvo::shell::inline lib
