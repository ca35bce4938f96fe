// Deletes a file, or a directory with all that it holds, for rm and for mv between volumes.
#pragma once

#include "shell/lib/file_list.h"

namespace lumvo::shell::commands::files {

// Unless quiet, asks before it empties a directory (a no is EFI_ABORTED), and names all that it deletes. It stops at
// the first entry that stays. The entry's file is opened here if it is not open.
Result<void> DeleteTree(FileEntry& entry, bool quiet);

}  // namespace lumvo::shell::commands::files
