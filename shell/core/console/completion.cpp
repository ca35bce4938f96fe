// Finds the files that the word being typed may name.
#include "shell/core/console/completion.h"

#include "shell/lib/collation.h"
#include "shell/lib/paths.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::core {

Result<Completion> Completion::For(Text line) {
  Completion completion;
  size_t word_start = 0;
  bool quoted = false;
  for (size_t index = 0; index < line.size(); ++index) {
    const bool starts_word = line[index] == u' ' && !quoted;
    if (line[index] == u'"') quoted = !quoted;
    if (starts_word) word_start = index + 1;
    if (starts_word || line[index] == u':' || line[index] == u'\\') {
      completion.position_ = index + 1;
      completion.in_quotes_ = quoted;
    }
  }

  String pattern = TRY(CopyWithoutQuotes(line.substr(word_start)));
  TRY(pattern.Append(u'*'));
  completion.candidates_ = TRY(FindFiles(TRY(MakeAbsolute(pattern))));

  const bool only_directories = StartsWithNoCase(TrimStart(line), u"cd");
  completion.candidates_.EraseIf([&](const FileEntry& entry) {
    return IsDotEntry(entry.FileName()) || (only_directories && !entry.IsDirectory());
  });
  if (completion.candidates_.empty()) return EFI_NOT_FOUND;
  return completion;
}

Result<String> Completion::NextName() {
  const Text name = candidates_[next_++ % candidates_.size()].FileName();
  const bool needs_quotes = in_quotes_ || name.contains(u' ');
  return String::Join({needs_quotes && !in_quotes_ ? u"\"" : u"", name, needs_quotes ? u"\"" : u""});
}

}  // namespace lumvo::shell::core
