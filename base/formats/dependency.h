// Evaluates dependency expressions.
#pragma once

#include "base/containers/function_view.h"
#include "base/memory/bytes.h"

namespace lumvo::inline base {

// Whether the expression holds, given which PPIs or protocols are installed. It does not when it is malformed, lacks
// its END, needs more than 64 operands at once, or uses BEFORE, AFTER or SOR.
bool EvaluateDependency(Bytes expression, FunctionView<bool(const EFI_GUID&)> is_installed);

}  // namespace lumvo::inline base
