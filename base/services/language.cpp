// Language matching.
#include "base/services/language.h"

#include "base/services/variable.h"

namespace lumvo::inline base {
namespace {

AsciiText TakeLanguage(AsciiText& list, LanguageCodes codes) {
  constexpr size_t kIsoCodeLength = 3;
  if (codes == LanguageCodes::kRfc4646) return TakeField(list, ';');
  const AsciiText code = list.substr(0, kIsoCodeLength);
  list.remove_prefix(code.size());
  return code;
}

AsciiText FindByPrefix(AsciiText supported, LanguageCodes codes, AsciiText prefix) {
  while (!supported.empty()) {
    if (const AsciiText language = TakeLanguage(supported, codes); language.starts_with(prefix)) return language;
  }
  return {};
}

AsciiText WithoutLastSubtag(AsciiText tag, LanguageCodes codes) {
  return codes == LanguageCodes::kRfc4646 && tag.contains('-') ? tag.substr(0, tag.rfind('-')) : AsciiText();
}

}  // namespace

Result<AsciiString> PickBestLanguage(AsciiText supported, LanguageCodes codes,
                                     std::initializer_list<AsciiText> candidates) {
  for (AsciiText candidate : candidates) {
    for (AsciiText tag = TakeLanguage(candidate, codes); !tag.empty(); tag = WithoutLastSubtag(tag, codes)) {
      if (const AsciiText match = FindByPrefix(supported, codes, tag); !match.empty()) return AsciiString::From(match);
    }
  }
  return EFI_NOT_FOUND;
}

Result<AsciiString> PickPlatformLanguage(AsciiText supported, AsciiText requested, LanguageCodes codes) {
  const AsciiString platform = TRY(ReadPlatformLanguage());
  return PickBestLanguage(supported, codes, {requested, platform, supported});
}

Result<AsciiString> ReadPlatformLanguage() {
  const auto variable = ReadVariableToPool(u"PlatformLang", EFI_GLOBAL_VARIABLE);
  if (variable.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  return AsciiString::FromBytes(variable ? variable->View() : Bytes());
}

}  // namespace lumvo::inline base
