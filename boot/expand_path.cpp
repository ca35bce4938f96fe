// Expands a short-form path by its first node (a partition, a file name, a URI, a USB device) into the candidates it
// may stand for.
#include "boot/expand_path.h"

#include "boot/consoles.h"
#include "boot/load_file.h"
#include "boot/media.h"
#include "boot/partition_cache.h"
#include "boot/removable_media.h"
#include "boot/usb.h"
#include "uefi/protocol/file.h"
#include "uefi/protocol/firmware_volume2.h"
#include "uefi/protocol/load_file.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::boot {
namespace {

constexpr EFI_GUID kFileSystem = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid;
constexpr EFI_GUID kFirmwareVolume = EFI_FIRMWARE_VOLUME2_PROTOCOL::kGuid;

bool AnyHandleWith(const EFI_GUID& protocol, FunctionView<bool(EFI_HANDLE)> test) {
  const auto handles = HandlesWith(protocol);
  return handles && std::any_of(handles->begin(), handles->end(), test);
}

Result<DevicePath> PathBelow(EFI_HANDLE device, DevicePathView rest) {
  return JoinDevicePaths(TRY(DevicePathOfHandle(device)), rest);
}

bool NamesOnlyADevice(DevicePathView path) {
  return LeadsTo(kFileSystem, path) ? EndsAt(kFileSystem, path) : EndsAt(EFI_BLOCK_IO_PROTOCOL::kGuid, path);
}

bool IsFileInMappedVolume(DevicePathView path) {
  if (FirstNodeAs<MEMMAP_DEVICE_PATH>(path) == nullptr) return false;
  const DevicePathView file = path.After(path.First());
  return FirstNodeAs<MEDIA_FW_VOL_FILEPATH_DEVICE_PATH>(file) != nullptr && file.After(file.First()).empty();
}

// A volume's address may differ from boot to boot, so the file is then taken to be in our own volume, or in any.
Result<DevicePath> ResolveFirmwareVolumeFilePath(DevicePathView path) {
  if (LeadsTo(kFirmwareVolume, path)) return CloneDevicePath(path);
  auto volumes = TRY(HandlesWith(kFirmwareVolume));
  TRY(volumes.Insert(0, TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->DeviceHandle));
  for (EFI_HANDLE volume : volumes) {
    auto moved = PathBelow(volume, path.After(path.First()));
    if (moved && LeadsTo(kFirmwareVolume, *moved)) return moved;
  }
  return EFI_NOT_FOUND;
}

// A path that starts at the root has one candidate.
Result<DevicePath> ResolveFullPath(DevicePathView path) {
  if (NamesOnlyADevice(path)) {
    return FirstCandidate([&](TakeCandidate take) { return ResolveRemovableMediaFile(path, take); });
  }
  if (LeadsTo(kFirmwareVolume, path) || IsFileInMappedVolume(path)) return ResolveFirmwareVolumeFilePath(path);
  if (LeadsTo(kFileSystem, path)) return CloneDevicePath(path);
  if (const auto match = LocateDevicePath(EFI_LOAD_FILE_PROTOCOL::kGuid, path); match && match->remaining.empty()) {
    return ResolveLoadFileBootPath(match->remaining, match->handle);
  }
  return ResolveLoadFileBootPath(path, TRY(FindMatchingLoadFileDevice(path)));
}

Result<DevicePath> ResolveBelow(DevicePathView device, DevicePathView rest) {
  const DevicePath path = TRY(JoinDevicePaths(device, rest));
  return ResolveFullPath(path);
}

bool ExpandPartition(DevicePathView path, TakeCandidate take) {
  const auto resolve = [path](DevicePathView partition) { return ResolveBelow(partition, path.After(path.First())); };
  return Offer(ResolveOnPartition(*path.First().As<HARDDRIVE_DEVICE_PATH>(), resolve), take);
}

bool ExpandFileName(DevicePathView path, TakeCandidate take) {
  Ignore(ConnectEveryController());
  for (const MediaKind media : {MediaKind::kRemovable, MediaKind::kFixed, MediaKind::kNoBlockDevice}) {
    const auto offer = [&](EFI_HANDLE volume) {
      return MediaKindOf(volume) == media && Offer(PathBelow(volume, path), take);
    };
    if (AnyHandleWith(kFileSystem, offer)) return true;
  }
  return false;
}

bool ExpandUri(DevicePathView path, TakeCandidate take) {
  Ignore(ConnectEveryController());
  return AnyHandleWith(EFI_LOAD_FILE_PROTOCOL::kGuid,
                       [&](EFI_HANDLE device) { return Offer(ResolveLoadFileBootPath(path, device), take); });
}

bool ExpandUsbDevice(DevicePathView path, DevicePathNode usb_node, TakeCandidate take) {
  const auto parent = PathBefore(path, usb_node);
  if (!parent) return false;
  if (parent->View().empty()) Ignore(ConnectUsbHostControllers(path));
  return AnyHandleWith(EFI_USB_IO_PROTOCOL::kGuid, [&](EFI_HANDLE device) {
    const auto device_path = DevicePathOfHandle(device);
    return device_path && device_path->StartsWith(*parent) && UsbDeviceMatches(device, usb_node) &&
           Offer(ResolveBelow(*device_path, path.After(usb_node)), take);
  });
}

}  // namespace

bool ExpandBootDevicePath(DevicePathView file_path, TakeCandidate take) {
  if (file_path.empty()) return false;
  if (NamesOnlyADevice(file_path)) return ResolveRemovableMediaFile(file_path, take);

  const DevicePathNode first = file_path.First();
  if (first.Is<HARDDRIVE_DEVICE_PATH>()) return ExpandPartition(file_path, take);
  if (first.Is<FILEPATH_DEVICE_PATH>()) return ExpandFileName(file_path, take);
  if (first.Is<URI_DEVICE_PATH>()) return ExpandUri(file_path, take);

  const auto usb_node = std::find_if(file_path.begin(), file_path.end(), IsUsbShortFormNode);
  if (usb_node != file_path.end() && !LeadsTo(EFI_USB_IO_PROTOCOL::kGuid, file_path)) {
    return ExpandUsbDevice(file_path, *usb_node, take);
  }
  return Offer(ResolveFullPath(file_path), take);
}

}  // namespace lumvo::boot
