// The three protocols that put a driver ahead of others when a controller is connected.
#pragma once

#include "uefi/types.h"

struct EFI_DEVICE_PATH_PROTOCOL;

// Each GetDriver turns the previous driver's image handle, null at first, into the next.
struct EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "6B30C738-A391-11D4-9A3B-0090273FC14D"_guid;

  EFI_STATUS (*GetDriver)(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL* self, EFI_HANDLE controller, EFI_HANDLE* image);
  EFI_STATUS (*GetDriverPath)(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL* self, EFI_HANDLE controller,
                              EFI_DEVICE_PATH_PROTOCOL** path);
  EFI_STATUS (*DriverLoaded)(EFI_PLATFORM_DRIVER_OVERRIDE_PROTOCOL* self, EFI_HANDLE controller,
                             const EFI_DEVICE_PATH_PROTOCOL* path, EFI_HANDLE image);
};

struct EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "B1EE129E-DA36-4181-91F8-04A4923766A7"_guid;

  uint32_t (*GetVersion)(EFI_DRIVER_FAMILY_OVERRIDE_PROTOCOL* self);
};

struct EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "3BC1B285-8A15-4A82-AABF-4D7D13FB3265"_guid;

  EFI_STATUS (*GetDriver)(EFI_BUS_SPECIFIC_DRIVER_OVERRIDE_PROTOCOL* self, EFI_HANDLE* image);
};
