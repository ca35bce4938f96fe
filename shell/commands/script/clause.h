// One clause of a condition: a test such as "exist(name)", or a comparison of two operands.
#pragma once

#include "base/text/text.h"

namespace lumvo::shell::commands::script {

struct ComparisonOptions {
  bool ignore_case = false;
  bool numbers_as_text = false;
};

// A malformed clause is reported, and fails. There is at least one word.
Result<bool> EvaluateClause(std::span<const TerminatedText> words, ComparisonOptions options);

}  // namespace lumvo::shell::commands::script
