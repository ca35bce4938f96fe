// Wakes the operating system from the S3 sleep state.
#pragma once

#include "uefi/types.h"

struct EFI_PEI_S3_RESUME2_PPI {
  static constexpr EFI_GUID kGuid = "6D582DBC-DB85-4514-8FCC-5ADF6227B147"_guid;

  EFI_STATUS (*S3RestoreConfig2)(const EFI_PEI_S3_RESUME2_PPI* self);
};
