// Before a boot, gets the controllers that need it repaired, configured or reconnected.
#pragma once

namespace lumvo::boot {

// Resets the machine if a driver needs that.
void RunDriverHealthRepairs();

}  // namespace lumvo::boot
