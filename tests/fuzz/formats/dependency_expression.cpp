// Any bytes as a dependency expression.
#include "base/formats/dependency.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;

FUZZ(input) {
  Ignore(EvaluateDependency(input, [](const EFI_GUID& guid) { return guid.Data1 % 2 == 0; }));
}
