// RAM disk: turns a range of memory, which stays the caller's, into a block device.
#pragma once

#include "uefi/types.h"

struct EFI_DEVICE_PATH_PROTOCOL;

struct EFI_RAM_DISK_PROTOCOL {
  static constexpr EFI_GUID kGuid = "AB38A0DF-6873-44A9-87E6-D4EB56148449"_guid;

  EFI_STATUS (*Register)(uint64_t base, uint64_t size, const EFI_GUID* type, const EFI_DEVICE_PATH_PROTOCOL* parent,
                         EFI_DEVICE_PATH_PROTOCOL** path);
  EFI_STATUS (*Unregister)(const EFI_DEVICE_PATH_PROTOCOL* path);
};
static_assert(sizeof(EFI_RAM_DISK_PROTOCOL) == 16);
