// Finds a command's title in a manual page and collects its sections.
#include "shell/lib/manual_page.h"

#include "shell/lib/collation.h"
#include "shell/lib/paths.h"
#include "shell/lib/text_file.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr Text kTitle = u".TH";
constexpr Text kSection = u".SH";
constexpr Text kBlanks = u" \t";
constexpr size_t kLineLimit = 511;

Text TakeLine(Text& rest) { return ReadTextLine(rest).substr(0, kLineLimit); }

bool BeginsWithWord(Text line, Text word) {
  return line.starts_with(word) && kBlanks.contains(CharAt(line, word.size()));
}

// What follows the first title line, if that is the command's.
Result<Text> SplitHelpSections(Text page, Text command) {
  while (!page.empty()) {
    const Text line = TrimStart(TakeLine(page), kBlanks);
    if (!BeginsWithWord(line, kTitle)) continue;
    const Text title = TrimStart(line.substr(kTitle.size()), kBlanks);
    const size_t name_end = title.find_first_of(kBlanks);
    if (name_end == Text::npos || !EqualsNoCase(title.substr(0, name_end), BaseNameOf(command))) break;
    return page;
  }
  return EFI_NOT_FOUND;
}

bool IsWanted(Text section, SectionList sections) {
  if (!sections) return true;
  for (Text rest = *sections; !rest.empty();) {
    if (TakeField(rest, u',').ends_with(section)) return true;
  }
  return false;
}

Result<String> ReadManSection(Text body, SectionList sections) {
  String help;
  bool wanted = false;
  while (!body.empty()) {
    const Text line = TakeLine(body);
    if (line.starts_with(kTitle)) break;
    if (line.starts_with(kSection)) {
      wanted = IsWanted(TrimStart(line.substr(kSection.size())), sections);
    } else if (wanted && !line.starts_with(u'#')) {
      TRY(help.Append(line));
      TRY(help.Append(u"\r\n"));
    }
  }
  if (help.empty()) return EFI_NOT_FOUND;
  return help;
}

}  // namespace

Result<String> ReadManualPage(Text page, Text command, SectionList sections) {
  return ReadManSection(TRY(SplitHelpSections(page, command)), sections);
}

}  // namespace lumvo::shell::inline lib
