// The label and the sizes of a volume.
#pragma once

#include "base/services/file.h"

namespace lumvo::shell::commands::files {

struct VolumeInfo {
  EFI_FILE_SYSTEM_INFO fields;
  String label;
};

// Each goes through any open file of the volume.
Result<VolumeInfo> ReadVolumeInfo(const File& file);
Result<void> WriteVolumeLabel(const File& file, TerminatedText label);

// Of the volume that a full name lies on; the file need not exist.
Result<VolumeInfo> ReadVolumeInfo(Text full_name);

}  // namespace lumvo::shell::commands::files
