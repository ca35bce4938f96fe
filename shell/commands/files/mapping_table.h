// The table that map prints: which devices it shows, and under which of their names.
#pragma once

#include "shell/lib/command.h"

namespace lumvo::shell::commands::files {

struct MappingSelection {
  bool verbose = false;
  bool consistent = false;        // Devices with a consistent name; without the next, they are shown under it.
  bool normal = false;            // Devices with a name of FS or BLK and a number.
  std::optional<Text> type = {};  // "fp", "hd" or "cd".
  std::optional<Text> name = {};  // A pattern, with or without its colon, that takes the place of the two switches.
  bool heading = true;
};

// Finding nothing is reported, but is no failure.
Result<void> PrintMappingsOfType(const Invocation& call, const MappingSelection& selection);

// The names of a handle's device, in the order of their creation; none without a device path.
Result<Vector<String>> MapNamesOf(EFI_HANDLE handle);

// The first of the names that matches a pattern, or null.
const String* PickMapName(std::span<const String> names, TerminatedText pattern);

}  // namespace lumvo::shell::commands::files
