// Waiting for keys on the system table's console.
#pragma once

#include <optional>

#include "base/result/result.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::inline base {

// EFI_NOT_READY if none is waiting.
Result<EFI_INPUT_KEY> ReadKey();

// Nothing if the event, which may be null, is signalled first. A read that fails is tried again.
std::optional<EFI_INPUT_KEY> AwaitKeyOr(EFI_EVENT event);

inline EFI_INPUT_KEY AwaitKey() { return *AwaitKeyOr(nullptr); }

}  // namespace lumvo::inline base
