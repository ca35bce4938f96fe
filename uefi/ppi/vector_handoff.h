// Names the interrupt vectors that already have an owner when the exception handlers are installed.
#pragma once

#include "uefi/types.h"

inline constexpr uint32_t EFI_VECTOR_HANDOFF_DO_NOT_HOOK = 0;
inline constexpr uint32_t EFI_VECTOR_HANDOFF_HOOK_BEFORE = 1;
inline constexpr uint32_t EFI_VECTOR_HANDOFF_HOOK_AFTER = 2;
inline constexpr uint32_t EFI_VECTOR_HANDOFF_LAST_ENTRY = 0x80000000;

struct EFI_VECTOR_HANDOFF_INFO {
  uint32_t VectorNumber;
  uint32_t Attribute;
  EFI_GUID Owner;
};
static_assert(sizeof(EFI_VECTOR_HANDOFF_INFO) == 24);

struct EFI_PEI_VECTOR_HANDOFF_INFO_PPI {
  static constexpr EFI_GUID kGuid = "3CD652B4-6D33-4DCE-89DB-83DF9766FCCA"_guid;

  const EFI_VECTOR_HANDOFF_INFO* Info;
};
