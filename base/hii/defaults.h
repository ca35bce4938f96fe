// The default values that a form set declares for its questions.
#pragma once

#include "base/hii/form_set.h"

namespace lumvo::inline base {

// Writes a question's default as it would be stored, if it has one in that default store. A text is the list's.
bool ReadDefaultValue(const Statement& question, EFI_DEFAULT_ID id, EFI_HII_HANDLE list, MutableBytes value);

}  // namespace lumvo::inline base
