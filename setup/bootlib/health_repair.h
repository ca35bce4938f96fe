// Before a boot, gets the controllers that need it repaired, configured or reconnected.
#pragma once

namespace lumvo::setup::bootlib {

// Resets the machine if a driver needs that.
void RunDriverHealthRepairs();

}  // namespace lumvo::setup::bootlib
