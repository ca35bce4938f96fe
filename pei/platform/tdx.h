// What bring-up does in a TDX guest, whose host describes memory in a HOB list of its own.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::pei::platform {

// Rebuilds the host's resource, allocation and GUID HOBs in our list, up to the first that is malformed.
void CopyHostHobs(MutableBytes host_list);

void DescribeTdxMemory();
// Hands on the reset code's measurements, and publishes the guest's settings.
void FinishTdxGuest();

}  // namespace lumvo::pei::platform
