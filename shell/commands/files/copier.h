// Copies files and trees, for cp and for mv between volumes. All names here are full and literal.
#pragma once

#include "shell/commands/files/overwrite.h"
#include "shell/lib/command.h"
#include "shell/lib/file_list.h"

namespace lumvo::shell::commands::files {

class Copier {
 public:
  // A silent copier names no file, and overwrites without asking.
  Copier(const Invocation& call, bool silent) : call_(call), silent_(silent) {}

  // The caller has made sure that the target does not lie in the source. Every failure is reported, but for a break.
  Result<void> CopyOneItem(const FileEntry& source, Text target);

 private:
  Result<void> CopyDirectory(const FileEntry& source, Text target);
  Result<void> CopyFile(const FileEntry& source, Text target);
  Result<void> CopyContents(const File& from, Text source, File to, Text target);

  const Invocation& call_;
  bool silent_;
  OverwriteQuestion question_;
  Buffer buffer_;
};

}  // namespace lumvo::shell::commands::files
