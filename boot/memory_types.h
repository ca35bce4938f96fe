// Learns from this boot how many pages of each memory type the next one should set aside.
#pragma once

namespace lumvo::boot {

// Does nothing on a core that publishes no table of the pages in use.
void UpdateMemoryTypeInformation();

}  // namespace lumvo::boot
