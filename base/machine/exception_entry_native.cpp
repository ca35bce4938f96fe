// Names the code in exception_entry.S. It is apart from the rest of the machine so that only images that handle
// exceptions link it.
#include "base/machine/hardware.h"

extern "C" void ExceptionCommonEntry();
extern "C" void ExceptionHookAfterEntry();

namespace lumvo::inline base::hardware {

ExceptionEntries LocateExceptionEntries() {
  return {reinterpret_cast<uintptr_t>(ExceptionCommonEntry), reinterpret_cast<uintptr_t>(ExceptionHookAfterEntry)};
}

}  // namespace lumvo::inline base::hardware
