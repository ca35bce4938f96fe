// Authentication information: credentials that a controller's driver is to use, kept for it by whoever offers them.
#pragma once

#include "uefi/types.h"

struct EFI_AUTHENTICATION_INFO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "7671D9D0-53DB-4173-AA69-2327F21F0BC7"_guid;

  // The block is allocated from the pool for the caller, who frees it.
  EFI_STATUS (*Get)(EFI_AUTHENTICATION_INFO_PROTOCOL* self, EFI_HANDLE controller, void** buffer);
  EFI_STATUS (*Set)(EFI_AUTHENTICATION_INFO_PROTOCOL* self, EFI_HANDLE controller, void* buffer);
};
static_assert(sizeof(EFI_AUTHENTICATION_INFO_PROTOCOL) == 16);
