// Connects controllers along a path, starting drivers anew where no child appears, and connects every handle until no
// driver is left to start.
#include "boot/connect.h"

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "uefi/pi/dxe_services.h"

namespace lumvo::boot {
namespace {

// Succeeds when a driver was started.
Result<void> DispatchDrivers() {
  const auto* services = static_cast<EFI_DXE_SERVICES*>(TRY(FindConfigurationTable(EFI_DXE_SERVICES::kGuid)));
  return services->Dispatch();
}

}  // namespace

Result<EFI_HANDLE> ConnectByDevicePath(DevicePathView path) {
  const bool may_dispatch = CurrentTpl() == TPL_APPLICATION;
  for (EFI_HANDLE previous = nullptr;;) {
    const auto [handle, remaining] = TRY(LocateDevicePath(EFI_DEVICE_PATH_PROTOCOL::kGuid, path));
    if (handle == previous) {
      // No driver made the next child, but one that has yet to be started may.
      if (!may_dispatch) return EFI_NOT_FOUND;
      TRY(DispatchDrivers());
    }
    const EFI_STATUS status = BootServices().ConnectController(handle, nullptr, remaining.Raw(), false);
    if (status != EFI_NOT_FOUND) TRY(status);
    if (remaining.empty()) return handle;
    previous = handle;
  }
}

void ConnectAllHandles() {
  do {
    const auto handles = ListAllHandles();
    if (!handles) return;
    for (EFI_HANDLE handle : *handles) Ignore(BootServices().ConnectController(handle, nullptr, nullptr, true));
  } while (DispatchDrivers());
}

}  // namespace lumvo::boot
