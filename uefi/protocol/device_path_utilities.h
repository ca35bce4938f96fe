// Device path utilities: measuring, copying and joining paths. Results are pool memory that the caller frees.
#pragma once

#include "uefi/protocol/device_path.h"

struct EFI_DEVICE_PATH_UTILITIES_PROTOCOL {
  static constexpr EFI_GUID kGuid = "0379BE4E-D706-437D-B037-EDB82FB772A4"_guid;

  size_t (*GetDevicePathSize)(const EFI_DEVICE_PATH_PROTOCOL* path);
  EFI_DEVICE_PATH_PROTOCOL* (*DuplicateDevicePath)(const EFI_DEVICE_PATH_PROTOCOL* path);
  EFI_DEVICE_PATH_PROTOCOL* (*AppendDevicePath)(const EFI_DEVICE_PATH_PROTOCOL* first,
                                                const EFI_DEVICE_PATH_PROTOCOL* second);
  EFI_DEVICE_PATH_PROTOCOL* (*AppendDeviceNode)(const EFI_DEVICE_PATH_PROTOCOL* path,
                                                const EFI_DEVICE_PATH_PROTOCOL* node);
  EFI_DEVICE_PATH_PROTOCOL* (*AppendDevicePathInstance)(const EFI_DEVICE_PATH_PROTOCOL* path,
                                                        const EFI_DEVICE_PATH_PROTOCOL* instance);
  EFI_DEVICE_PATH_PROTOCOL* (*GetNextDevicePathInstance)(const EFI_DEVICE_PATH_PROTOCOL** rest, size_t* instance_size);
  BOOLEAN (*IsDevicePathMultiInstance)(const EFI_DEVICE_PATH_PROTOCOL* path);
  EFI_DEVICE_PATH_PROTOCOL* (*CreateDeviceNode)(uint8_t type, uint8_t sub_type, uint16_t length);
};
static_assert(sizeof(EFI_DEVICE_PATH_UTILITIES_PROTOCOL) == 64);
