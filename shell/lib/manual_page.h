// Manual pages as text: a title line ".TH name", then sections that each begin with a line ".SH NAME".
#pragma once

#include <optional>

#include "base/text/string.h"

namespace lumvo::shell::inline lib {

// Section names with commas between them. No list means every section.
using SectionList = std::optional<Text>;

// The lines of the wanted sections in the page's order, each ending in CR LF. EFI_NOT_FOUND if there are none, or if
// the first title is another command's.
Result<String> ReadManualPage(Text page, Text command, SectionList sections);

}  // namespace lumvo::shell::inline lib
