// USB devices that a path names by class or serial number, not by the port that they are in.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/string.h"
#include "uefi/protocol/usb_io.h"

namespace lumvo::boot {

bool IsUsbShortFormNode(DevicePathNode node);

// Whether the handle is a USB interface that such a node describes.
bool UsbDeviceMatches(EFI_HANDLE handle, DevicePathNode node);

// Asks every USB host controller for the device that the path begins with. EFI_NOT_FOUND when none connects.
Result<void> ConnectUsbHostControllers(DevicePathView remaining_path);

// Empty when it cannot be read.
String ReadUsbString(EFI_USB_IO_PROTOCOL& usb, uint16_t language, uint8_t index);

}  // namespace lumvo::boot
