// The names of drivers, devices and images. An empty language stands for the platform's.
#pragma once

#include "base/text/string.h"
#include "uefi/protocol/shell.h"

namespace lumvo::shell::inline lib {

inline constexpr EFI_SHELL_DEVICE_NAME_FLAGS kAnyDeviceName =
    EFI_DEVICE_NAME_USE_COMPONENT_NAME | EFI_DEVICE_NAME_USE_DEVICE_PATH;

// What the driver calls itself.
Result<String> DriverNameOf(EFI_HANDLE driver, AsciiText language = {});

// What its own drivers call the device, else what those of its parents do, else the text of its path; the flags say
// which of these may be used. EFI_NOT_FOUND for none.
Result<String> GetDeviceNameService(EFI_HANDLE device, EFI_SHELL_DEVICE_NAME_FLAGS flags, AsciiText language = {});

// The text of the path of the image's file, without its device.
Result<String> ImageNameOfHandle(EFI_HANDLE image);

// The name that the image's file has in a firmware volume.
Result<String> FirmwareFileNameOf(EFI_HANDLE image);

// That name, or for any other image the text of its file's path.
Result<String> ShortImageNameOf(EFI_HANDLE image);

}  // namespace lumvo::shell::inline lib
