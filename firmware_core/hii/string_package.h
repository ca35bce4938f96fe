// The strings of one language, indexed by id.
#pragma once

#include <optional>

#include "base/hii/packages.h"
#include "base/memory/byte_reader.h"
#include "base/text/string.h"

namespace lumvo::firmware_core::hii {

class StringPackage {
 public:
  static Result<StringPackage> Parse(Package package);

  // With no string but the language's own name.
  static Result<StringPackage> Create(AsciiText language, Text language_name);

  // The package's list of languages has the primary one first, and then those that may stand in for it.
  AsciiText PrimaryLanguage() const;
  TerminatedAscii SecondaryLanguages() const;
  bool Speaks(AsciiText language) const { return AsciiCompareNoCase(PrimaryLanguage(), language) == 0; }

  size_t LastId() const { return entries_.size(); }

  // The characters and their terminator, at any alignment.
  std::optional<Bytes> Find(EFI_STRING_ID id) const;

  Result<void> Set(EFI_STRING_ID id, TerminatedText text);

  // The package as it was given or, after a change, written anew.
  Result<void> AddTo(PackageListBuilder& list) const;

 private:
  struct Entry {
    Bytes text;  // Empty for an id without a string.
    Buffer own;  // Holds the text unless the package does.
  };

  Result<void> ReadBlock(uint8_t type, ByteReader& reader);
  Result<void> ReadStrings(uint8_t type, ByteReader& reader);
  Result<void> SkipIds(size_t count);
  Result<void> AppendCopy(Bytes text);

  Buffer package_;
  AsciiString languages_;
  Vector<Entry> entries_;  // From id 1.
  bool changed_ = false;
};

}  // namespace lumvo::firmware_core::hii
