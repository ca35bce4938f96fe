// The shell protocol: the library's services as programs call them.
#pragma once

#include "uefi/protocol/shell.h"

namespace lumvo::shell::core {

EFI_SHELL_PROTOCOL& OwnShellProtocol();

}  // namespace lumvo::shell::core
