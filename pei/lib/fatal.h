// The end of a boot that cannot go on.
#pragma once

namespace lumvo::pei::inline lib {

// A confidential guest first tells its host, which could not see the difference from a guest that is busy.
[[noreturn]] void StopMachine();

}  // namespace lumvo::pei::inline lib
