// The iSCSI initiator name protocol: the one name by which this machine's initiator logs in to every target.
#pragma once

#include "uefi/types.h"

struct EFI_ISCSI_INITIATOR_NAME_PROTOCOL {
  static constexpr EFI_GUID kGuid = "59324945-EC44-4C0D-B1CD-9DB139DF070C"_guid;

  // The name is ASCII with its terminator; the size is in bytes and includes it.
  EFI_STATUS (*Get)(EFI_ISCSI_INITIATOR_NAME_PROTOCOL* self, size_t* buffer_size, void* buffer);
  EFI_STATUS (*Set)(EFI_ISCSI_INITIATOR_NAME_PROTOCOL* self, size_t* buffer_size, void* buffer);
};
static_assert(sizeof(EFI_ISCSI_INITIATOR_NAME_PROTOCOL) == 16);
