// The keyword check and the splitting of a setting line.
#include "shell/commands/network/keywords.h"

namespace lumvo::shell::commands::network {

// Judges the keywords of a setting line against a table and cuts such a line into words. Bits
// gather only from accepted keywords, so a refused word does not affect later checks.
KeywordCheck KeywordChecker::CheckIfconfigKeyword(Text word) {
  const auto entry = std::ranges::find(table_, word, &IfconfigKeyword::word);
  if (entry == table_.end()) return KeywordCheck::kUnknown;
  // Tested before the groups, since a repeated keyword could also meet its own group bits and be
  // called a conflict.
  if ((accepted_bits_ & entry->own_bit) != 0) return KeywordCheck::kDuplicate;
  if ((accepted_groups_ & entry->group_bits) != 0) return KeywordCheck::kConflict;
  accepted_bits_ |= entry->own_bit;
  accepted_groups_ |= entry->group_bits;
  return KeywordCheck::kAccepted;
}

// The words are views into the line, which must outlive them. An empty line gives one empty word.
Result<SettingWords> SettingWords::Split(Text line) {
  SettingWords words;
  for (;;) {
    const size_t blank = line.find(u' ');
    TRY(words.words_.Append(line.substr(0, blank)));
    if (blank == Text::npos) return words;
    line.remove_prefix(blank + 1);
  }
}

std::optional<Text> SettingWords::Peek() const {
  if (next_ == words_.size()) return std::nullopt;
  return words_[next_];
}

std::optional<Text> SettingWords::Next() {
  if (next_ == words_.size()) return std::nullopt;
  return words_[next_++];
}

}  // namespace lumvo::shell::commands::network
