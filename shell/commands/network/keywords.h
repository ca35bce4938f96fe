// The settings words of ifconfig's -s, and of ifconfig6's: the value is split at each blank into words, and each
// keyword is taken at most once and never beside one of a group that an earlier keyword belongs to.
#pragma once

#include "base/containers/vector.h"
#include "base/text/text.h"

namespace lumvo::shell::commands::network {

struct IfconfigKeyword {
  Text word;  // Compared with regard to case.
  uint32_t own_bit;
  uint32_t group_bits;
};

enum class KeywordCheck : uint8_t { kAccepted, kDuplicate, kConflict, kUnknown };

// Remembers the keywords of one setting line.
class KeywordChecker {
 public:
  explicit constexpr KeywordChecker(std::span<const IfconfigKeyword> table) : table_(table) {}

  // The entry of a word that is accepted, and the bits that it takes, are kept.
  KeywordCheck CheckIfconfigKeyword(Text word);

 private:
  std::span<const IfconfigKeyword> table_;
  uint32_t accepted_bits_ = 0;
  uint32_t accepted_groups_ = 0;
};

// The words of a setting line, taken one by one. Blanks side by side leave empty words between them.
class SettingWords {
 public:
  static Result<SettingWords> Split(Text line);

  std::optional<Text> Next();
  std::optional<Text> Peek() const;
  std::span<const Text> Rest() const { return words_.View().subspan(next_); }
  void SkipRest() { next_ = words_.size(); }

 private:
  Vector<Text> words_;
  size_t next_ = 0;
};

}  // namespace lumvo::shell::commands::network
