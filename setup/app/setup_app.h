// The setup application from start to end: it installs its pages, shows the front page, and takes everything down.
#pragma once

#include "base/result/result.h"

namespace lumvo::setup::app {

// Always EFI_SUCCESS, unless the machine is reset.
EFI_STATUS BootSetupAppMain();

}  // namespace lumvo::setup::app
