// The short numbers that users type for handles, and lists of handles.
#pragma once

#include "base/containers/vector.h"

namespace lumvo::shell::inline lib {

using HandleList = Vector<EFI_HANDLE>;

// Handles are numbered from 1 as they are first seen, and no number is given twice. Each gives 0 or null for a handle
// that does not exist any more.
size_t HandleToIndex(EFI_HANDLE handle);
EFI_HANDLE IndexToHandle(uint64_t index);

// Numbers the handles that have appeared since, and gives all that exist in the order of their numbers.
Result<HandleList> ListNumberedHandles();

void FreeHandleIndex();

// Null asks for all handles. Having none is no failure.
Result<HandleList> ListHandlesByProtocol(const EFI_GUID* protocol);

// The handles with any of the protocols, each once.
Result<HandleList> ListHandlesForProtocols(std::span<const EFI_GUID> protocols);

bool HasAnyProtocol(EFI_HANDLE handle, std::span<const EFI_GUID> protocols);

}  // namespace lumvo::shell::inline lib
