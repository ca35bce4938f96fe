// Imports and exports package lists, which are matched to devices by their device-path packages.
#include "shell/commands/driver/package_files.h"

#include "base/device_path/handles.h"
#include "base/hii/packages.h"
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/consistent_name.h"
#include "shell/lib/files.h"
#include "shell/lib/inspector/handles.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/hii_database.h"

namespace lumvo::shell::commands::driver {
namespace {

struct DeviceList {
  DevicePathView device;
  Bytes list;
};

// One for each device-path package. Fails unless all lists, packages and paths lie inside the bytes.
Result<Vector<DeviceList>> FindDeviceLists(Bytes bytes) {
  Vector<DeviceList> found;
  for (const PackageList list : TRY(PackageLists::Parse(bytes))) {
    for (const Package package : list) {
      if (package.type() == EFI_HII_PACKAGE_DEVICE_PATH)
        TRY(found.Append({TRY(DevicePathView::Parse(package.body())), list.bytes()}));
    }
  }
  return found;
}

Result<bool> NamesDevice(EFI_HII_HANDLE handle, DevicePathView device) {
  const Buffer exported = TRY(ExportPackageLists(handle));
  return std::ranges::any_of(TRY(FindDeviceLists(exported)), [device](const DeviceList& entry) {
    return CompareDevicePathsByText(entry.device, device) == 0;
  });
}

Result<EFI_HII_HANDLE> FindHiiHandleByDevicePath(DevicePathView device) {
  for (const EFI_HII_HANDLE handle : TRY(ListAllHiiHandles(EFI_HII_PACKAGE_DEVICE_PATH))) {
    if (NamesDevice(handle, device).value_or(false)) return handle;
  }
  return EFI_NOT_FOUND;
}

// Null for no device.
Result<EFI_HII_HANDLE> FindHiiHandleOfController(const Invocation& call, EFI_HANDLE device) {
  if (device == nullptr) return EFI_HII_HANDLE{};
  if (const Result<DevicePathView> path = DevicePathOfHandle(device)) {
    if (const Result<EFI_HII_HANDLE> handle = FindHiiHandleByDevicePath(*path)) return handle;
  }
  return call.Fail(EFI_DEVICE_ERROR, kWrongKindOfHandle, HandleToIndex(device), u"Device");
}

Result<void> RequireDatabase(const Invocation& call) {
  if (LocateProtocol<EFI_HII_DATABASE_PROTOCOL>()) return {};
  return call.Fail(EFI_NOT_FOUND, kProtocolNotFound, u"EfiHiiDatabaseProtocol", EFI_HII_DATABASE_PROTOCOL::kGuid);
}

Result<void> Update(const Invocation& call, EFI_HII_HANDLE handle, Bytes list) {
  const Result<void> updated = UpdatePackageList(handle, list);
  return updated ? updated
                 : call.Fail(EFI_DEVICE_ERROR, kServiceFailed, u"HiiDatabase->UpdatePackageList", updated.error());
}

Result<void> UpdateNamedDevice(const Invocation& call, const DeviceList& entry) {
  const Result<EFI_HII_HANDLE> handle = FindHiiHandleByDevicePath(entry.device);
  if (!handle) {
    Print(kPathNotInDatabase, TRY(DevicePathToTextString(entry.device, true, true)));
    return {};
  }
  TRY(Update(call, *handle, entry.list));
  const Result<PathMatch> owner = LocateDevicePath(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, entry.device);
  Print(kHandleUpdated, owner ? HandleToIndex(owner->handle) : 0);
  return {};
}

}  // namespace

Result<void> ImportPackages(const Invocation& call, Text file_name, EFI_HANDLE device) {
  const Result<File> file = OpenFileByPath(file_name);
  if (!file) return call.Fail(EFI_DEVICE_ERROR, kCannotOpenFile, file_name);
  TRY(RequireDatabase(call));
  const Buffer contents = file->ReadAll().value_or(Buffer());
  const Result<Vector<DeviceList>> lists = FindDeviceLists(contents);
  if (contents.empty() || !lists) return call.Fail(EFI_DEVICE_ERROR, kReadFailed, file_name);

  if (device != nullptr) {
    TRY(Update(call, TRY(FindHiiHandleOfController(call, device)), TRY(PackageList::First(contents)).bytes()));
  } else {
    for (const DeviceList& entry : *lists) TRY(UpdateNamedDevice(call, entry));
  }
  Print(kTransferComplete);
  return {};
}

// The file is made last, so that a refusal leaves none behind.
Result<void> ExportPackages(const Invocation& call, Text file_name, EFI_HANDLE device) {
  TRY(RequireDatabase(call));
  const Result<Buffer> lists = ExportPackageLists(TRY(FindHiiHandleOfController(call, device)));
  if (!lists) return call.Fail(EFI_DEVICE_ERROR, kServiceFailed, u"HiiDatabase->ExportPackageLists", lists.error());
  const Result<File> file = OpenFileByPath(file_name, kCreateMode);
  if (!file) return call.Fail(EFI_DEVICE_ERROR, kCannotOpenFile, file_name);
  if (!file->Write(*lists) || !file->Flush()) return call.Fail(EFI_DEVICE_ERROR, kWriteFailed, file_name);
  Print(kTransferComplete);
  return {};
}

}  // namespace lumvo::shell::commands::driver
