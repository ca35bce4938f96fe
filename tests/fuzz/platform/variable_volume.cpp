// The check of the variable flash.
#include "pei/platform/variable_store.h"
#include "tests/fuzz/fuzz.h"

FUZZ(input) { lumvo::Ignore(lumvo::pei::platform::CheckVariableVolume(input)); }
