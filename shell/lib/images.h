// Images that the shell loads.
#pragma once

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::shell::inline lib {

// A loaded image, which is unloaded when this dies unless it was started.
class LoadedImage {
 public:
  LoadedImage(LoadedImage&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  ~LoadedImage() {
    if (handle_ != nullptr) Ignore(BootServices().UnloadImage(handle_));
  }

  // An image that is refused for security's sake has been loaded all the same, and is unloaded again.
  static Result<LoadedImage> Load(EFI_HANDLE parent, DevicePathView path) {
    LoadedImage image;
    TRY(BootServices().LoadImage(false, parent, path.Raw(), nullptr, 0, &image.handle_));
    return image;
  }

  EFI_HANDLE Handle() const { return handle_; }

  // What the image returns.
  EFI_STATUS Start() { return BootServices().StartImage(std::exchange(handle_, nullptr), nullptr, nullptr); }

 private:
  LoadedImage() = default;

  EFI_HANDLE handle_ = nullptr;
};

// The path of the device that an image came from, and then its file's.
inline Result<DevicePath> DevicePathOfImage(const EFI_LOADED_IMAGE_PROTOCOL& image) {
  return JoinDevicePaths(TRY(DevicePathOfHandle(image.DeviceHandle)), TRY(DevicePathView::From(image.FilePath)));
}

}  // namespace lumvo::shell::inline lib
