// Evaluates the expressions of suppress-if and gray-out-if: constants, questions' values, comparisons and logic.
#pragma once

#include <optional>

#include "base/containers/function_view.h"
#include "base/hii/opcode.h"

namespace lumvo::firmware_core::browser {

// Nothing for a question that does not exist or is no number.
using QuestionLookup = FunctionView<std::optional<uint64_t>(EFI_QUESTION_ID)>;

// An expression that is damaged or cannot be evaluated does not hold.
bool Holds(Opcodes expression, QuestionLookup lookup);

}  // namespace lumvo::firmware_core::browser
