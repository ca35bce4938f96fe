// The list of mappings: names such as "FS0:" for the paths of file systems and block devices.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/string.h"

namespace lumvo::shell::inline lib {

struct MappingEntry {
  String name;  // With its colon.
  DevicePath device_path;
  String current_directory;  // Empty for the root.
};

// In the order of creation. Entries move when one is added or removed; the nodes of their paths do not.
std::span<const MappingEntry> Mappings();

// Each gives null for none. Names compare without regard to case.
MappingEntry* FindMapEntry(Text name);
MappingEntry* CurrentMapping();
void SetCurrentMapping(const MappingEntry* entry);

// With the switch, the volume's root and its two folders for programs join the "path" variable.
Result<void> AddMappingAndSearchPath(Text name, DevicePathView device_path, bool extend_search_path);

// A mapping that goes stops being the current one. EFI_NOT_FOUND for an unknown name.
Result<void> RemoveMapping(Text name);
void RemoveAllMappings();

enum class MappingKind : uint8_t { kFileSystem, kBlockDevice };

// "FS0:", "FS1:" and so on, or the same with "BLK".
Result<String> NextMapName(MappingKind kind);

// Replaces all mappings, and the search path, by those of the devices that exist now; EFI_NOT_FOUND when there is none.
// The current directory stays current if its mapping's name is given again.
Result<void> EstablishInitialMappings();

}  // namespace lumvo::shell::inline lib
