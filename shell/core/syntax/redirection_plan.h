// What the redirection tokens of a command line ask for, before anything is opened.
#pragma once

#include <optional>

#include "base/text/string.h"

namespace lumvo::shell::core {

enum class TargetKind : uint8_t { kUnicodeFile, kAsciiFile, kVariable };

struct RedirectionTarget {
  String name;
  TargetKind kind;
  bool append;
};

struct RedirectionPlan {
  Text command;  // The line up to its first token.
  std::optional<RedirectionTarget> input;
  std::optional<RedirectionTarget> output;
  std::optional<RedirectionTarget> error;
};

// EFI_NOT_FOUND when a token is repeated. EFI_INVALID_PARAMETER when a target is missing, a stream has two, or two
// streams have the same.
Result<RedirectionPlan> PlanRedirections(Text line);

}  // namespace lumvo::shell::core
