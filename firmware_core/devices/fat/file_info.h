// Converts between directory entries and the standard's record of a file.
#pragma once

#include "base/text/text.h"
#include "firmware_core/devices/fat/geometry.h"
#include "uefi/protocol/file.h"

namespace lumvo::firmware_core::devices::fat {

// All of the record but its own size.
EFI_FILE_INFO DescribeEntry(const DirectoryEntry& entry, const Geometry& geometry);

// The entry with the record's attributes, and with those of its times that are not zero.
Result<DirectoryEntry> ApplyDetails(DirectoryEntry entry, const EFI_FILE_INFO& info);

}  // namespace lumvo::firmware_core::devices::fat
