// The names that the shell gives to file systems and block devices.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/string.h"

namespace lumvo::shell::inline lib {

struct MappingEntry {
  String name;  // With its colon.
  DevicePath device_path;
  String current_directory;  // Empty for the root; otherwise it begins with a backslash.
};

// In the order of their creation. Entries last until the list is next changed.
std::span<const MappingEntry> Mappings();

// Each gives null for none.
MappingEntry* FindMapEntry(Text name);
MappingEntry* CurrentMapping();

void SetCurrentMapping(MappingEntry* entry);

Result<void> AddMappingAndSearchPath(Text name, DevicePathView path, bool extend_search_path);

// EFI_NOT_FOUND for none. The entry stops being the current one.
Result<void> RemoveMapping(Text name);

ptrdiff_t CompareDevicePathsByText(DevicePathView first, DevicePathView second);

Result<void> EstablishInitialMappings();
void FreeMappings();

}  // namespace lumvo::shell::inline lib
