// The display names of GUIDs, and descriptions of the protocols on a handle. An empty language stands for the
// platform's.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::inline lib {

// Each gives EFI_NOT_FOUND for none. Names compare without regard to case.
Result<String> NameOfGuid(const EFI_GUID& guid, AsciiText language = {});
Result<EFI_GUID> GuidOfName(Text name, AsciiText language = {});

// The built-in ones, then those that were registered.
Result<Vector<EFI_GUID>> ListKnownGuids();

// EFI_ACCESS_DENIED for a GUID that has a name already.
Result<void> RegisterGuidNameEntry(const EFI_GUID& guid, Text name);

// The text holds colour escapes. Most protocols have none, or only a verbose one; that is a failure.
Result<String> DumpProtocolInfo(EFI_HANDLE handle, const EFI_GUID& protocol, bool verbose);

// For the shell's end: drops the inspector's strings, the registered names and the handle numbers.
void FreeInspector();

}  // namespace lumvo::shell::inline lib
