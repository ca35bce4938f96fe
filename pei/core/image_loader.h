// Turns a module's file into code that can run.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// An image that is loaded a second time, into permanent memory, must be able to move.
enum class LoadMode { kNormal, kShadow };

struct LoadedModule {
  EFI_PHYSICAL_ADDRESS entry_point;
  uint32_t authentication;
};

// Installs this image's load-file PPI, in the place of that of the image that ran before, if one did.
void InstallLoadFilePpi(PeiFoundationRecord& record);

// Tries the installed load-file PPIs in order.
Result<LoadedModule> LoadModuleImage(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file, LoadMode mode);

}  // namespace lumvo::pei::core
