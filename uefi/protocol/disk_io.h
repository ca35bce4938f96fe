// Disk I/O: a block device read and written at any byte offset.
#pragma once

#include "uefi/types.h"

inline constexpr uint64_t EFI_DISK_IO_PROTOCOL_REVISION = 0x00010000;

struct EFI_DISK_IO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "CE345171-BA0B-11D2-8E4F-00A0C969723B"_guid;

  uint64_t Revision;
  EFI_STATUS (*ReadDisk)(EFI_DISK_IO_PROTOCOL* self, uint32_t media_id, uint64_t offset, size_t size, void* buffer);
  EFI_STATUS (*WriteDisk)(EFI_DISK_IO_PROTOCOL* self, uint32_t media_id, uint64_t offset, size_t size,
                          const void* buffer);
};
static_assert(sizeof(EFI_DISK_IO_PROTOCOL) == 24);
