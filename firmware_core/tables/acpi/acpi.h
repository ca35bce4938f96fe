// The ACPI tables and their two protocols.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::tables::acpi {

// After PCI has been enumerated: the host describes the buses as they are when its tables are first read.
Result<void> InstallAcpi(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::tables::acpi
