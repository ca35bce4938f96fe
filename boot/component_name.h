// A driver's component-name protocol, of either version, with the language to ask it in.
#pragma once

#include "base/services/language.h"
#include "base/services/protocol.h"
#include "boot/global_variables.h"
#include "uefi/protocol/component_name.h"

namespace lumvo::boot {

template <class Names>
struct ComponentNames {
  Names* names;
  AsciiString language;
};

// The platform's language, or else English.
template <class Names>
Result<ComponentNames<Names>> OpenComponentNameWithLanguage(EFI_HANDLE driver) {
  constexpr bool kHasTags = std::is_same_v<Names, EFI_COMPONENT_NAME2_PROTOCOL>;
  Names* names = TRY(ProtocolOn<Names>(driver));
  const Buffer variable = ReadGlobalVariableToPool(kHasTags ? kPlatformLanguageVariable : u"Lang").value_or(Buffer());
  const AsciiText preferred = BoundedText(AsAscii(variable).data(), variable.size());
  AsciiString language = TRY(PickBestLanguage(TerminatedAscii(names->SupportedLanguages),
                                              kHasTags ? LanguageCodes::kRfc4646 : LanguageCodes::kIso6392,
                                              {preferred, kHasTags ? "en-US" : "eng"}));
  return ComponentNames<Names>{names, std::move(language)};
}

}  // namespace lumvo::boot
