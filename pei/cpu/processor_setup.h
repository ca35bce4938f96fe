// Sets the boot processor up, once there is permanent memory to keep its tables in.
#pragma once

#include "uefi/pi/pei_services.h"

namespace lumvo::pei::cpu {

EFI_STATUS ProcessorSetupEntry();

}  // namespace lumvo::pei::cpu
