// Wakes the operating system from the S3 sleep state.
#pragma once

#include "uefi/pi/status_code.h"

// Operations of EFI_SOFTWARE_PEI_MODULE.
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PEI_PC_S3_BOOT_SCRIPT = 0x1005;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PEI_PC_OS_WAKE = 0x1006;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PEI_EC_S3_BOOT_SCRIPT_ERROR = 0x1003;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PEI_EC_S3_OS_WAKE_ERROR = 0x1004;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PEI_EC_S3_RESUME_FAILED = 0x1005;

struct EFI_PEI_S3_RESUME2_PPI {
  static constexpr EFI_GUID kGuid = "6D582DBC-DB85-4514-8FCC-5ADF6227B147"_guid;

  EFI_STATUS (*S3RestoreConfig2)(const EFI_PEI_S3_RESUME2_PPI* self);
};
