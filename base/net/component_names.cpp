// Component-name tables: the supported list says which languages the driver speaks, the entries what it says in them.
#include "base/net/component_names.h"

namespace lumvo::inline base {
namespace {

constexpr size_t kIso639CodeSize = 3;
constexpr char kLanguageSeparator = ';';

Result<void> CheckSupported(AsciiText language, AsciiText supported, LanguageCodes codes) {
  if (codes == LanguageCodes::kRfc4646) return MatchLanguageInList(supported, language);
  if (language.size() != kIso639CodeSize) return EFI_UNSUPPORTED;
  for (size_t at = 0; at + kIso639CodeSize <= supported.size(); at += kIso639CodeSize) {
    if (supported.substr(at, kIso639CodeSize) == language) return {};
  }
  return EFI_UNSUPPORTED;
}

}  // namespace

Result<void> MatchLanguageInList(AsciiText list, AsciiText language) {
  while (!list.empty()) {
    if (TakeField(list, kLanguageSeparator) == language) return {};
  }
  return EFI_UNSUPPORTED;
}

const ComponentNameTable::Entry* ComponentNameTable::Find(AsciiText language) const {
  return entries_.FindIf([&](const Entry& entry) { return !!MatchLanguageInList(entry.languages, language); });
}

Result<void> ComponentNameTable::AddComponentNameText(AsciiText language, AsciiText supported, Text text,
                                                      LanguageCodes codes) {
  if (supported.empty()) return EFI_UNSUPPORTED;
  if (text.empty()) return EFI_INVALID_PARAMETER;
  TRY(CheckSupported(language, supported, codes));
  if (Find(language) != nullptr) return EFI_ALREADY_STARTED;
  Entry entry{TRY(AsciiString::From(language)), TRY(String::From(text))};
  return entries_.Append(std::move(entry));
}

Result<TerminatedText> ComponentNameTable::LookupComponentNameText(AsciiText language, AsciiText supported,
                                                                   LanguageCodes codes) const {
  if (language.empty()) return EFI_INVALID_PARAMETER;
  if (supported.empty()) return EFI_UNSUPPORTED;
  TRY(CheckSupported(language, supported, codes));
  const Entry* entry = Find(language);
  if (entry == nullptr) return EFI_UNSUPPORTED;
  return entry->text.View();
}

}  // namespace lumvo::inline base
