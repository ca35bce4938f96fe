// The vendor node that addresses a Serial Attached SCSI device.
#pragma once

#include "uefi/protocol/device_path.h"

inline constexpr EFI_GUID DEVICE_PATH_MESSAGING_SAS = "D487DDB4-008B-11D9-AFDC-001083FFCA4D"_guid;

struct [[gnu::packed]] SAS_DEVICE_PATH {
  static constexpr uint8_t kType = MESSAGING_DEVICE_PATH, kSubType = MSG_VENDOR_DP;

  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;
  uint32_t Reserved;
  uint64_t SasAddress;
  uint64_t Lun;
  uint16_t DeviceTopology;
  uint16_t RelativeTargetPort;
};
static_assert(sizeof(SAS_DEVICE_PATH) == 44);
