// Locks variables against change.
#pragma once

#include "uefi/types.h"

namespace lumvo {

// The variable's terminated name follows.
struct VariableGuardRule {
  static constexpr uint32_t kVersion = 0x00010000;
  static constexpr uint8_t kLockNow = 1;

  uint32_t Version;
  uint16_t Size;  // With the name.
  uint16_t NameOffset;
  EFI_GUID Namespace;
  uint32_t MinimumSize;
  uint32_t MaximumSize;
  uint32_t RequiredAttributes;
  uint32_t ForbiddenAttributes;
  uint8_t LockType;
  uint8_t Reserved[3];
};
static_assert(sizeof(VariableGuardRule) == 44);

struct VariableGuardService {
  static constexpr EFI_GUID kGuid = "81D1675C-86F6-48DF-BD95-9A6E4F0925C3"_guid;

  uint64_t Revision;
  void* Reserved[2];
  EFI_STATUS (*RegisterRule)(const VariableGuardRule* rule);
};

}  // namespace lumvo
