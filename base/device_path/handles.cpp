// Device paths through the firmware's services.
#include "base/device_path/handles.h"

#include "base/services/protocol.h"
#include "uefi/protocol/device_path_text.h"

namespace lumvo::inline base {

Result<DevicePathView> DevicePathOfHandle(EFI_HANDLE handle) {
  return DevicePathView::From(TRY(ProtocolOn<EFI_DEVICE_PATH_PROTOCOL>(handle)));
}

Result<PathMatch> LocateDevicePath(const EFI_GUID& protocol, DevicePathView path) {
  const EFI_DEVICE_PATH_PROTOCOL* remaining = path.Raw();
  EFI_HANDLE handle = nullptr;
  TRY(BootServices().LocateDevicePath(&protocol, &remaining, &handle));
  return PathMatch{handle, path.StartingAt(DevicePathNode(*remaining))};
}

Result<DevicePath> BuildPathToFile(EFI_HANDLE device, Text name) {
  DevicePathBuilder path;
  if (device != nullptr) path.Append(DevicePathOfHandle(device).value_or(DevicePathView()));
  return path.AppendNode(MEDIA_DEVICE_PATH, MEDIA_FILEPATH_DP, {BytesOf(name), BytesOf(u'\0')}).Finish();
}

Result<String> DevicePathToTextString(DevicePathView path, bool display_only, bool allow_shortcuts) {
  const auto* converter = TRY(LocateProtocol<EFI_DEVICE_PATH_TO_TEXT_PROTOCOL>());
  CHAR16* text = converter->ConvertDevicePathToText(path.Raw(), display_only, allow_shortcuts);
  if (text == nullptr) return EFI_OUT_OF_RESOURCES;
  return String::Adopt(text);
}

}  // namespace lumvo::inline base
