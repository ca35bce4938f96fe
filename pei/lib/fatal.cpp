// Stops each kind of guest in its own way.
#include "pei/lib/fatal.h"

#include "base/machine/guest.h"
#include "pei/lib/ghcb.h"

namespace lumvo::pei::inline lib {

void StopMachine() {
  if (IsSevEsGuest()) RequestTermination();
  if (IsTdxGuest()) Ignore(IssueTdvmcall(TdvmcallFunction::kHalt));
  hardware::SpinForever();
}

}  // namespace lumvo::pei::inline lib
