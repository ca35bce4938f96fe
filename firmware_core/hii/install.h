// The HII database with its strings, and the routing of configuration strings.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::hii {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::hii
