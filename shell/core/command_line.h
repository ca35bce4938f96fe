// What a command line means in the shell as it is now: its aliases, variables, commands and files.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::core {

// With the alias, the variables and the loop variables replaced, and "help" in front if it asks for that.
Result<String> ExpandCommandLine(Text line);

enum class CommandType : uint8_t { kInternal, kScript, kImage, kMappingChange, kUnrecognised };

struct CommandWord {
  CommandType type;
  String word;
  String file = {};  // Of a script or an image.
};

// What the first argument of a line names.
Result<CommandWord> ClassifyCommandWord(Text line);

bool IsScriptFlowKeyword(Text word);

}  // namespace lumvo::shell::core
