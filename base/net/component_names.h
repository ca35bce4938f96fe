// The texts that a network driver gives for its component names, by language: a table of entries, each a language list
// and a text, that the table owns. Languages are compared whole: "en" is not "en-US", nor "eng" "en".
#pragma once

#include "base/containers/vector.h"
#include "base/text/string.h"

namespace lumvo::inline base {

// How a supported-languages list is written: three-letter codes run together ("engfra"), or codes separated by ';'.
enum class LanguageCodes : bool { kRfc4646, kIso639 };

// EFI_SUCCESS when the ';'-separated list holds exactly the language, else EFI_UNSUPPORTED.
Result<void> MatchLanguageInList(AsciiText list, AsciiText language);

class ComponentNameTable {
 public:
  // EFI_UNSUPPORTED for a language that the driver does not support, EFI_INVALID_PARAMETER for an empty text,
  // EFI_ALREADY_STARTED when the table has the language already.
  Result<void> AddComponentNameText(AsciiText language, AsciiText supported, Text text, LanguageCodes codes);

  // EFI_INVALID_PARAMETER for no language; EFI_UNSUPPORTED for one that is not supported or has no entry.
  Result<TerminatedText> LookupComponentNameText(AsciiText language, AsciiText supported, LanguageCodes codes) const;

  void FreeComponentNameTable() { entries_.Clear(); }
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    AsciiString languages;  // One language, or several separated by ';'.
    String text;
  };

  const Entry* Find(AsciiText language) const;

  Vector<Entry> entries_;
};

}  // namespace lumvo::inline base
