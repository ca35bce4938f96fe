// The ACPI tables and their two protocols.
#pragma once

#include <span>

#include "base/result/result.h"

namespace lumvo::firmware_core::tables::acpi {

// After PCI has been enumerated: the host describes the buses as they are when its tables are first read.
Result<void> InstallAcpi(EFI_HANDLE image);

// The address of the first table with this signature, or 0.
EFI_PHYSICAL_ADDRESS FindTable(uint32_t signature);

// An address in the tables' memory that was written to a fw_cfg file. The host forgets it when the machine sleeps.
struct HostPointer {
  uint16_t item;
  uint32_t offset;
  uint32_t width;
  uint64_t value;
};
std::span<const HostPointer> PointersGivenToHost();

}  // namespace lumvo::firmware_core::tables::acpi
