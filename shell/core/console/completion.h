// Completing the last word of a line to the names of files.
#pragma once

#include "shell/lib/file_list.h"

namespace lumvo::shell::core {

class Completion {
 public:
  // EFI_NOT_FOUND when no name fits.
  static Result<Completion> For(Text line);

  // Where in the line a name goes.
  size_t Position() const { return position_; }

  // Each name in turn, quoted as its place needs, and then the first again.
  Result<String> NextName();

 private:
  FileList candidates_;
  size_t next_ = 0;
  size_t position_ = 0;
  bool in_quotes_ = false;
};

}  // namespace lumvo::shell::core
