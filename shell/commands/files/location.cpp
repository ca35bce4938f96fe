// Follows a name item by item, and asks the file system what each is called.
#include "shell/commands/files/location.h"

#include "shell/lib/collation.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {

Result<Location> Location::Of(Text full_name) {
  const String root = TRY(JoinPath(MappingOf(full_name), {}));
  const String items = TRY(NormalizePath(TRY(JoinPath({}, WithoutMapping(full_name)))));
  Result<File> file = TRY(OpenFileByPath(root));
  Location location;
  location.volume_ = VolumeOf(*file);
  for (Text rest = Trim(items, u"\\"); !rest.empty();) {
    String item = TRY(String::From(TakeField(rest, u'\\')));
    if (file) file = file->Open(item);
    // Only a name that is known to lead nowhere may stand as it was typed.
    if (file.Status() == EFI_OUT_OF_RESOURCES || file.Status() == EFI_DEVICE_ERROR) return file.error();
    if (file) TRY(item.Assign(TRY(file->Info()).Name()));
    location.path_ = TRY(JoinPath(location.path_, item));
  }
  return location;
}

bool Location::IsSameOrInside(const Location& other) const {
  const CHAR16 next = CharAt(path_, other.path_.size());
  return IsOnVolumeOf(other) && StartsWithNoCase(path_, other.path_) && (next == 0 || next == u'\\');
}

Result<bool> Location::HoldsCurrentDirectory() const {
  const Result<String> name = QueryCurrentDir();
  const Result<Location> current = name ? Of(*name) : name.error();
  if (current.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  return current && current->IsSameOrInside(*this);
}

}  // namespace lumvo::shell::commands::files
