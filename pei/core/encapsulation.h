// Opens compressed and GUID-defined sections through the PPIs that modules provide.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// The sections inside, or nothing when no PPI can get at them.
std::optional<SectionContents> OpenEncapsulation(PeiFoundationRecord& record, const FirmwareSection& section);

}  // namespace lumvo::pei::core
