// Load File, in both versions: a file from a device that has no file system.
#pragma once

#include "uefi/types.h"

struct EFI_DEVICE_PATH_PROTOCOL;

struct EFI_LOAD_FILE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "56EC3091-954C-11D2-8E3F-00A0C969723B"_guid;

  EFI_STATUS (*LoadFile)(EFI_LOAD_FILE_PROTOCOL* self, const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy,
                         size_t* size, void* buffer);
};
static_assert(sizeof(EFI_LOAD_FILE_PROTOCOL) == 8);

// For files that are not boot options: boot_policy is always false.
struct EFI_LOAD_FILE2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "4006C0C1-FCB3-403E-996D-4A6C8724E06D"_guid;

  EFI_STATUS (*LoadFile)(EFI_LOAD_FILE2_PROTOCOL* self, const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN boot_policy,
                         size_t* size, void* buffer);
};
static_assert(sizeof(EFI_LOAD_FILE2_PROTOCOL) == 8);
