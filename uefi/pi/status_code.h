// Status codes: how firmware reports progress and errors without text.
#pragma once

#include "uefi/types.h"

using EFI_STATUS_CODE_TYPE = uint32_t;
inline constexpr EFI_STATUS_CODE_TYPE EFI_STATUS_CODE_TYPE_MASK = 0x000000FF;
inline constexpr EFI_STATUS_CODE_TYPE EFI_PROGRESS_CODE = 1;
inline constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_CODE = 2;
inline constexpr EFI_STATUS_CODE_TYPE EFI_DEBUG_CODE = 3;
inline constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MINOR = 0x40000000;
inline constexpr EFI_STATUS_CODE_TYPE EFI_ERROR_MAJOR = 0x80000000;

// A value is a subclass with an operation of that subclass or of its whole class.
using EFI_STATUS_CODE_VALUE = uint32_t;
inline constexpr EFI_STATUS_CODE_VALUE EFI_COMPUTING_UNIT_HOST_PROCESSOR = 0x00010000;
inline constexpr EFI_STATUS_CODE_VALUE EFI_CU_HP_EC_SELF_TEST = 0x1004;

inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PC_INIT = 0x0000;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PC_INIT_BEGIN = 0x0002;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PC_INIT_END = 0x0003;

inline constexpr EFI_STATUS_CODE_VALUE EFI_SOFTWARE_PEI_CORE = 0x03020000;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PS_EC_RESET_NOT_AVAILABLE = 0x1000;
inline constexpr EFI_STATUS_CODE_VALUE EFI_SW_PEI_CORE_EC_DXEIPL_NOT_FOUND = 0x1001;

inline constexpr EFI_STATUS_CODE_VALUE EFI_SOFTWARE_PEI_MODULE = 0x03030000;

inline constexpr EFI_GUID EFI_STATUS_CODE_SPECIFIC_DATA_GUID = "335984BD-E805-409A-B8F8-D27ECE5FF7A6"_guid;

// Size bytes of data follow at HeaderSize.
struct EFI_STATUS_CODE_DATA {
  uint16_t HeaderSize;
  uint16_t Size;
  EFI_GUID Type;
};
static_assert(sizeof(EFI_STATUS_CODE_DATA) == 0x14);
