// "bcfg -opt": gives an option its optional data, from a text or a file, or a hot key.
#pragma once

#include "shell/commands/boot/option_list.h"

namespace lumvo::shell::commands::boot {

// The value is the option's position and then the data in quotes, a file's name, or the numbers of a hot key.
Result<void> ApplyOptionValue(const Invocation& call, const OptionList& options, Text value);

}  // namespace lumvo::shell::commands::boot
