// Device paths to and from their text form. Results are pool memory that the caller frees.
#pragma once

#include "uefi/protocol/device_path.h"

struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
  static constexpr EFI_GUID kGuid = "8B843E20-8132-4852-90CC-551A4E4A7F1C"_guid;

  CHAR16* (*ConvertDeviceNodeToText)(const EFI_DEVICE_PATH_PROTOCOL* node, BOOLEAN display_only,
                                     BOOLEAN allow_shortcuts);
  CHAR16* (*ConvertDevicePathToText)(const EFI_DEVICE_PATH_PROTOCOL* path, BOOLEAN display_only,
                                     BOOLEAN allow_shortcuts);
};
static_assert(sizeof(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL) == 16);

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
  static constexpr EFI_GUID kGuid = "05C99A21-C70F-4AD2-8A5F-35DF3343F51E"_guid;

  EFI_DEVICE_PATH_PROTOCOL* (*ConvertTextToDeviceNode)(const CHAR16* text);
  EFI_DEVICE_PATH_PROTOCOL* (*ConvertTextToDevicePath)(const CHAR16* text);
};
static_assert(sizeof(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) == 16);
