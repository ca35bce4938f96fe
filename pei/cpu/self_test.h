// The result of the boot processor's built-in self-test.
#pragma once

#include "uefi/ppi/platform_information.h"

namespace lumvo::pei::cpu {

struct ProcessorBistHob {
  static constexpr EFI_GUID kGuid = EFI_SEC_PLATFORM_INFORMATION2_PPI::kGuid;

  EFI_SEC_PLATFORM_INFORMATION_RECORD2 record;
  EFI_SEC_PLATFORM_INFORMATION_CPU boot_processor;
  uint8_t unused[8];
};
static_assert(sizeof(ProcessorBistHob) == 20);

// Gathers it from the reset code, reports a failure, keeps it in a HOB, and offers that through a PPI.
void PublishSelfTestResult();

}  // namespace lumvo::pei::cpu
