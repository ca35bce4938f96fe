// The form browser. It draws nothing itself: that is left to whoever installs a FormPresenterInterface.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::browser {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::browser
