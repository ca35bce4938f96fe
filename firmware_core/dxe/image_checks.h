// What secure boot asks of the image services: whether an image comes from the firmware's own volumes, the check
// of every other image at LoadImage while "SecureBoot" is 1, and the lock of the mode switches when the first such
// image starts.
#pragma once

#include "base/containers/buffer.h"
#include "base/device_path/device_path.h"

namespace lumvo::firmware_core::dxe {

// The path leads to a file of a volume that the core published. A caller's buffer must then be that file's image, as
// the volume holds it; none means that the core reads the file from the volume itself.
bool IsFromOwnVolume(std::optional<DevicePathView> path, Bytes source);

// EFI_SUCCESS when the image may run, or secure boot is off; EFI_ACCESS_DENIED when dbx revokes it;
// EFI_SECURITY_VIOLATION when no key of db lets it in. With secure boot on, the entry of db that let it in goes to the
// authority.
EFI_STATUS CheckOutsideImage(Bytes file, Buffer& authority);

// Before an image from outside starts: from then until reset, "CustomMode" and "SecureBootEnable" take no writes.
void LockModeSwitches();

// What measured boot is told of each image from outside the volumes that may run, once it is loaded and before
// anyone can start it.
struct OutsideImage {
  Bytes file;
  std::optional<DevicePathView> path;
  Bytes memory;
  uint64_t linked_address;  // As its file gives it.
  bool is_application;
  bool is_runtime_driver;
  Bytes authority;  // The entry of db that let it in; empty while secure boot is off.
};
using OutsideImageWatcher = void (*)(const OutsideImage& image);

// One watcher at most; a second replaces the first. Without one, nothing is gathered for it.
void WatchOutsideImages(OutsideImageWatcher watcher);
bool HasOutsideImageWatcher();
void TellOutsideImageWatcher(const OutsideImage& image);

}  // namespace lumvo::firmware_core::dxe
