// Turns the file and handle arguments of bcfg into device paths.
#include "shell/commands/boot/option_paths.h"

#include "shell/commands/boot/commands.h"
#include "shell/lib/file_list.h"
#include "shell/lib/images.h"
#include "shell/lib/inspector/relations.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::boot {
namespace {

constexpr Text kHandleNumber = u"Handle Number";

Result<EFI_HANDLE> FindHandle(const Invocation& call, uint64_t number) {
  if (number == 0) return EFI_INVALID_PARAMETER;
  if (EFI_HANDLE handle = IndexToHandle(number)) return handle;
  return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, kHandleNumber);
}

// One with children has drivers too.
bool IsInDriverModel(EFI_HANDLE handle) {
  return !ListManagingDrivers(handle).empty() || !ListParentControllers(handle).empty();
}

bool IsController(EFI_HANDLE handle) { return IsInDriverModel(handle) || DevicePathOfHandle(handle); }

Result<DevicePath> PathOfController(const Invocation& call, EFI_HANDLE handle) {
  const Result<DevicePathView> path = DevicePathOfHandle(handle);
  return path ? CloneDevicePath(*path) : call.Fail(EFI_INVALID_PARAMETER, kHandleHasNoPath, HandleToIndex(handle));
}

Result<DevicePath> ImageFullDevicePath(EFI_HANDLE handle) {
  const auto image = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(handle);
  if (Result<DevicePath> path = image ? DevicePathOfImage(**image) : image.error()) return path;
  return EFI_NOT_FOUND;
}

}  // namespace

Result<DevicePath> DevicePathOfFileArgument(const Invocation& call, Text pattern) {
  const Result<FileList> matches = OpenFilesByPattern(pattern);
  if (!matches) return call.Fail(EFI_INVALID_PARAMETER, kCannotOpenFile, pattern);
  if (matches->size() > 1) return call.Fail(EFI_INVALID_PARAMETER, kSeveralFilesMatch, pattern);
  const FileEntry& entry = matches->front();
  if (!entry.file) return call.Fail(EFI_INVALID_PARAMETER, kFileDidNotOpen, pattern);
  if (Result<DevicePath> path = GetDevicePathFromFilePathService(entry.full_name)) return path;
  return call.Fail(EFI_UNSUPPORTED, kFileHasNoPath, entry.full_name);
}

Result<DevicePath> PartitionPathOfFileArgument(const Invocation& call, Text pattern) {
  const DevicePath path = TRY(DevicePathOfFileArgument(call, pattern));
  const std::optional<DevicePathNode> partition = path.View().Find<HARDDRIVE_DEVICE_PATH>();
  return partition ? CloneDevicePath(path.View().StartingAt(*partition)) : EFI_INVALID_PARAMETER;
}

Result<DevicePath> DevicePathOfHandleToAdd(const Invocation& call, uint64_t number, LoadOptionKind kind) {
  const EFI_HANDLE handle = TRY(FindHandle(call, number));
  if (kind == LoadOptionKind::kBoot) {
    return IsInDriverModel(handle) ? PathOfController(call, handle)
                                   : call.Fail(EFI_INVALID_PARAMETER, kHandleHasNoPath, number);
  }
  return IsController(handle) ? call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, kHandleNumber)
                              : ImageFullDevicePath(handle);
}

Result<DevicePath> DevicePathOfHandleArgument(const Invocation& call, uint64_t number, LoadOptionKind kind) {
  const EFI_HANDLE handle = TRY(FindHandle(call, number));
  if (kind == LoadOptionKind::kBoot) {
    return IsController(handle) ? PathOfController(call, handle)
                                : call.Fail(EFI_NOT_FOUND, kInvalidArgument, u"Handle should point to controller.");
  }
  return IsController(handle) ? call.Fail(EFI_NOT_FOUND, kInvalidArgument, u"Handle should point to driver image.")
                              : ImageFullDevicePath(handle);
}

}  // namespace lumvo::shell::commands::boot
