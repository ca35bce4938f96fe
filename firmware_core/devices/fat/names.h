// FAT's two names for a file: the short one in its entry, and the long one in the entries in front of that.
#pragma once

#include <optional>

#include "base/text/text.h"
#include "firmware_core/devices/fat/format.h"

namespace lumvo::firmware_core::devices::fat {

inline constexpr size_t kLongestName = 255;
inline constexpr size_t kMostLongNameEntries = 20;

// A file name or label, held without allocating.
class Name {
 public:
  operator Text() const [[clang::lifetimebound]] { return {characters_.data(), length_}; }

  void Append(CHAR16 c) { characters_[length_++] = c; }

 private:
  std::array<CHAR16, kMostLongNameEntries * LongNameEntry::kCharacters> characters_;
  size_t length_ = 0;
};

// Without the blanks in front and the blanks and dots behind, which FAT ignores. "." and ".." stay as they are.
Text TrimName(Text name);
bool IsDotName(Text name);
bool IsLegalName(Text name);

// Both ignore case.
bool SameName(Text first, Text second);
uint32_t HashName(Text name);

Name ShortNameOf(const DirectoryEntry& entry);

struct LongName {
  Name name;
  size_t entry_count;
};

// The long name of the last of the entries, if those in front of it hold a whole one.
std::optional<LongName> LongNameOf(std::span<const DirectoryEntry> entries);

// Gives the entry a legal name as its short name, if the name can be read back from there exactly.
bool TrySetShortName(DirectoryEntry& entry, Text name);

// Gives the entry a short name that stands in for a long one; each attempt, from 0, gives another.
void SetAlias(DirectoryEntry& entry, Text name, uint32_t attempt);

size_t CountLongNameEntries(Text name);

// Fills all but the last of the entries with the long name of the last.
void SetLongName(std::span<DirectoryEntry> entries, Text name);

Name DecodeLabel(const ShortName& label);
Result<ShortName> EncodeLabel(Text label);

}  // namespace lumvo::firmware_core::devices::fat
