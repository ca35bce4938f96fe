// The GUIDs whose names are built in.
#pragma once

#include "base/text/string.h"
#include "uefi/hii/packages.h"

namespace lumvo::shell::inspector {

struct GuidNameEntry {
  EFI_STRING_ID name;
  EFI_GUID guid;
  Result<String> (*dumper)(EFI_HANDLE handle, bool verbose) = nullptr;
};

// Where the standards have renamed a GUID it has two entries, and the first one names it.
std::span<const GuidNameEntry> GuidTable();

}  // namespace lumvo::shell::inspector
