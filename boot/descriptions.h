// Names a bootable device from what it says about itself.
#pragma once

#include "base/text/string.h"

namespace lumvo::boot {

// "UEFI " and the best name that can be had.
Result<String> BuildBootDescription(EFI_HANDLE device);

// Drops every blank that is the first character or follows a blank.
void CollapseSpaces(String& text);

}  // namespace lumvo::boot
