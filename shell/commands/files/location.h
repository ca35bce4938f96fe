// Where a name really leads. One file can have many names: through each mapping of its volume, and in any spelling
// that the file system accepts, short names among them.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::commands::files {

class Location {
 public:
  // The file need not exist, but its volume must.
  static Result<Location> Of(Text full_name);

  bool IsOnVolumeOf(const Location& other) const { return volume_ == other.volume_; }
  bool IsSameOrInside(const Location& other) const;
  bool IsRoot() const { return path_.empty(); }

  // False too when there is no current directory.
  Result<bool> HoldsCurrentDirectory() const;

 private:
  EFI_HANDLE volume_ = nullptr;
  String path_;  // Each item as the file system spells it, behind a backslash.
};

}  // namespace lumvo::shell::commands::files
