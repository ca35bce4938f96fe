// Driver Binding: how a driver is asked to take up and to leave a controller.
#pragma once

#include "uefi/types.h"

struct EFI_DEVICE_PATH_PROTOCOL;

struct EFI_DRIVER_BINDING_PROTOCOL {
  static constexpr EFI_GUID kGuid = "18A031AB-B443-4D1A-A5C0-0C09261E9F71"_guid;

  EFI_STATUS (*Supported)(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE controller,
                          const EFI_DEVICE_PATH_PROTOCOL* remaining_path);
  EFI_STATUS (*Start)(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE controller,
                      const EFI_DEVICE_PATH_PROTOCOL* remaining_path);
  EFI_STATUS (*Stop)(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE controller, size_t child_count,
                     const EFI_HANDLE* children);
  uint32_t Version;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DriverBindingHandle;
};
static_assert(sizeof(EFI_DRIVER_BINDING_PROTOCOL) == 48);
