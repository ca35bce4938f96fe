// The question before a file is replaced.
#pragma once

#include "base/result/result.h"

namespace lumvo::shell::commands::files {

// One for each run of a command, since "all" answers for the rest of it.
class OverwriteQuestion {
 public:
  // Whether to replace the file. EFI_ABORTED when the user cancels or cannot answer.
  Result<bool> Ask();

 private:
  bool answered_all_ = false;
};

}  // namespace lumvo::shell::commands::files
