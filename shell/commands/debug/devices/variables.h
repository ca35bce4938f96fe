// What dmpstore and setvar share: the text of a variable's attributes, and the vendor that "-guid" asks for.
#pragma once

#include "shell/lib/command.h"

namespace lumvo::shell::commands::debug::devices {

// "NV+RT+BS" and the like; "Invalid" for none of the known bits.
Result<String> VariableAttributeText(uint32_t attributes);

// The value of "-guid", which must be GUID text of exactly 36 characters; nothing when the flag is not given. The
// failure has been reported.
Result<std::optional<EFI_GUID>> VendorAskedBy(const Invocation& call);

}  // namespace lumvo::shell::commands::debug::devices
