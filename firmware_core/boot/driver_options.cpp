// Loads and starts the driver of each active DriverOrder option, and reconnects everything if one of them asks for it.
#include "firmware_core/boot/driver_options.h"

#include "base/services/protocol.h"
#include "boot/connect.h"
#include "boot/consoles.h"
#include "boot/expand_path.h"
#include "boot/load_file.h"
#include "boot/option_store.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::firmware_core::boot {
namespace {

using namespace lumvo::boot;

Result<EFI_HANDLE> LoadDriver(DevicePathView path) {
  EFI_HANDLE image = nullptr;
  const EFI_STATUS status = BootServices().LoadImage(false, ImageHandle(), path.Raw(), nullptr, 0, &image);
  ReleaseRamDiskUnder(path);
  if (status != EFI_SECURITY_VIOLATION) TRY(status);
  const auto* loaded = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
  if (!EFI_ERROR(status) && loaded->ImageCodeType != EfiLoaderCode) return image;
  Ignore(BootServices().UnloadImage(image));
  return EFI_UNSUPPORTED;
}

Result<void> StartDriver(LoadOptionRecord& option) {
  Ignore(ConnectByDevicePath(option.file_path));
  Result<EFI_HANDLE> found = EFI_NOT_FOUND;
  ExpandBootDevicePath(option.file_path, [&found](DevicePathView candidate) {
    found = LoadDriver(candidate);
    return found.has_value();
  });
  EFI_HANDLE image = TRY(found);

  auto* loaded = TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
  loaded->LoadOptions = option.optional_data.data();
  loaded->LoadOptionsSize = static_cast<uint32_t>(option.optional_data.size());
  TRY(BootServices().StartImage(image, nullptr, nullptr));
  Ignore(option.optional_data.Release());  // The driver stays, and may read its options at any time.
  return {};
}

void DisconnectAllHandles() {
  for (EFI_HANDLE handle : ListAllHandles().value_or(Vector<EFI_HANDLE>())) {
    Ignore(BootServices().DisconnectController(handle, nullptr, nullptr));
  }
}

}  // namespace

void StartDriverOptions() {
  bool reconnect = false;
  for (LoadOptionRecord& option : ReadOrderedOptions(LoadOptionKind::kDriver).value_or(Vector<LoadOptionRecord>())) {
    if (option.IsActive() && StartDriver(option)) reconnect |= (option.attributes & LOAD_OPTION_FORCE_RECONNECT) != 0;
  }
  if (!reconnect) return;
  DisconnectAllHandles();
  Ignore(ConnectConsoleDevices());
}

}  // namespace lumvo::firmware_core::boot
