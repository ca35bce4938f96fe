// Checks drivers' settings against the questions of their form sets, or replaces them with the declared defaults.
#pragma once

#include "base/text/text.h"
#include "uefi/hii/forms.h"

namespace lumvo::inline base {

enum class ValidatorAction { kApplyDefaults = 1, kValidate = 2 };

// For each store that the request names; an empty request names all. Says whether none failed. Defaults that have been
// applied stay so after a later failure.
bool HiiConfigValidator(TerminatedText request, EFI_DEFAULT_ID default_id, ValidatorAction action);

}  // namespace lumvo::inline base
