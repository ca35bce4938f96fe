// Status code: where DXE images report progress and errors.
#pragma once

#include "uefi/pi/status_code.h"

inline constexpr EFI_STATUS_CODE_VALUE EFI_SOFTWARE_DXE_BS_DRIVER = 0x03050000;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PC_INPUT_WAIT = 0x0006;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PC_USER_SETUP = 0x0007;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT = 0x1001;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR = 0x1002;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED = 0x1003;

struct EFI_RETURN_STATUS_EXTENDED_DATA {
  EFI_STATUS_CODE_DATA DataHeader;
  uint32_t Padding;
  EFI_STATUS ReturnStatus;
};
static_assert(sizeof(EFI_RETURN_STATUS_EXTENDED_DATA) == 32);

struct EFI_STATUS_CODE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "D2B2B828-0826-48A7-B3DF-983C006024F0"_guid;

  EFI_STATUS (*ReportStatusCode)(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, uint32_t instance,
                                 const EFI_GUID* caller, const EFI_STATUS_CODE_DATA* data);
};
