// Finding and showing the manual page of a command or program.
#pragma once

#include "shell/lib/manual_page.h"

namespace lumvo::shell::inline lib {

// From the command's set or driver; else from a ".man" file along the path or beside the shell; else from the strings
// of the program's image.
Result<String> GetHelpTextService(Text command, SectionList sections);

// The brief form is one line of a list of commands.
Result<void> ShowCommandManual(Text command, SectionList sections, bool brief);

}  // namespace lumvo::shell::inline lib
