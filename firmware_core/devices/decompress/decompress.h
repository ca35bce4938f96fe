// The decompress protocol, over the one decoder of the standard's compressed form.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::decompress {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::decompress
