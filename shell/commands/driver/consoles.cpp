// Connects the devices that the console variables name.
#include "boot/consoles.h"

#include "base/services/protocol.h"
#include "boot/connect.h"
#include "boot/usb.h"
#include "shell/commands/driver/connection.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace lumvo::shell::commands::driver {
namespace {

using namespace boot;

constexpr TerminatedText kConsoleVariables[] = {
    kConsoleInput.devices_variable, kConsoleOutput.devices_variable, kStandardError.devices_variable,
    kStandardError.variable,        kConsoleInput.variable,          kConsoleOutput.variable,
};

// A path that begins at a USB device does not say which controller that is behind.
Result<void> ConnectConsole(DevicePathView path) {
  if (path.empty() || !IsUsbShortFormNode(path.First())) return ConnectByDevicePath(path).Status();
  for (const EFI_HANDLE bridge : TRY(HandlesWith(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::kGuid))) {
    Ignore(BootServices().ConnectController(bridge, nullptr, nullptr, false));
  }
  return ConnectUsbHostControllers(path);
}

Result<void> ConnectListedConsoles(TerminatedText variable) {
  bool connected = false;
  for (const DevicePath& path : TRY(ReadPathInstances(variable, EFI_GLOBAL_VARIABLE)))
    connected |= ConnectConsole(path).has_value();
  return connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

}  // namespace

Result<void> ConnectAllConsoles() {
  bool complete = true;
  for (const TerminatedText variable : kConsoleVariables) complete &= ConnectListedConsoles(variable).has_value();
  return complete ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

}  // namespace lumvo::shell::commands::driver
