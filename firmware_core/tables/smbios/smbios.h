// The SMBIOS table and its protocol.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::tables::smbios {

Result<void> InstallSmbios(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::tables::smbios
