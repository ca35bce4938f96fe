// Choosing a language from those that a package or driver supports.
#pragma once

#include "base/text/string.h"

namespace lumvo::inline base {

enum class LanguageCodes : uint8_t {
  kRfc4646,  // Tags with semicolons between them: "en-US;fr-FR".
  kIso6392,  // Three letters each: "engfra".
};

// The supported language that begins with the first candidate that any does. A tag such as "fr-CA" is tried again as
// "fr" before the next candidate; of a candidate that is a list, only the first entry counts. EFI_NOT_FOUND for none.
Result<AsciiString> PickBestLanguage(AsciiText supported, LanguageCodes codes,
                                     std::initializer_list<AsciiText> candidates);

// The best of the requested language, the platform's, and the first one supported.
Result<AsciiString> PickPlatformLanguage(AsciiText supported, AsciiText requested = {},
                                         LanguageCodes codes = LanguageCodes::kRfc4646);

// The "PlatformLang" variable; empty when it cannot be read, unless memory was lacking.
Result<AsciiString> ReadPlatformLanguage();

}  // namespace lumvo::inline base
