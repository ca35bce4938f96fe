// Connects every device that ConIn, ConOut and ErrOut list, forgets those that are gone, and sets the system table's
// slots.
#include "boot/consoles.h"

#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "boot/connect.h"
#include "boot/usb.h"
#include "uefi/protocol/simple_text_input.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::boot {
namespace {

constexpr int32_t kNoTextMode = -1;

// The node at which a path goes on from a display controller to one of its outputs.
std::optional<DevicePathNode> FindDisplayOutput(DevicePathView path) {
  for (const DevicePathNode node : path) {
    if (node.Is<ACPI_ADR_DEVICE_PATH>()) return node;
    if (node.Is<CONTROLLER_DEVICE_PATH>() && FirstNodeAs<ACPI_ADR_DEVICE_PATH>(path.After(node))) return node;
  }
  return std::nullopt;
}

Result<void> ConnectConsole(DevicePathView path) {
  const auto output = FindDisplayOutput(path);
  if (!output) return ConnectByDevicePath(path).Status();
  const DevicePath display_path = TRY(PathBefore(path, *output));
  EFI_HANDLE display = TRY(ConnectByDevicePath(display_path));
  Ignore(BootServices().ConnectController(display, nullptr, nullptr, true));
  return {};
}

// The variable is read again because the drivers that have run meanwhile may have changed it.
Result<void> ForgetConsole(const ConsoleKind& kind, DevicePathView path) {
  PathInstances devices = TRY(ReadPathInstances(kind.variable, EFI_GLOBAL_VARIABLE));
  RemoveDevicePathInstances(devices, path);
  return WritePathInstances(kind.variable, EFI_GLOBAL_VARIABLE, kPersistentVariable, devices);
}

bool AttachConsole(const ConsoleKind& kind, DevicePathView path) {
  if (!path.empty() && IsUsbShortFormNode(path.First())) return ConnectUsbHostControllers(path).has_value();
  const Result<void> connected = ConnectConsole(path);
  if (!connected && connected.error() != EFI_OUT_OF_RESOURCES) Ignore(ForgetConsole(kind, path));
  return connected.has_value();
}

void PrepareForUse(EFI_SIMPLE_TEXT_INPUT_PROTOCOL& /*input*/) {}

void PrepareForUse(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& output) {
  if (output.Mode->Mode == kNoTextMode) Ignore(output.SetMode(&output, 0));
}

// Says whether the two slots were changed.
template <class Protocol>
bool AdoptConsoleForSystemTable(Protocol*& interface_slot, EFI_HANDLE& handle_slot, const ConsoleKind& kind) {
  if (handle_slot != nullptr) {
    const auto current = ProtocolOn<Protocol>(handle_slot);
    if (current && *current == interface_slot) return false;
  }
  const auto devices = ReadPathInstances(kind.variable, EFI_GLOBAL_VARIABLE);
  if (!devices) return false;
  for (const DevicePath& device : *devices) {
    const auto match = LocateDevicePath(Protocol::kGuid, device);
    if (!match) continue;
    const auto interface = ProtocolOn<Protocol>(match->handle);
    if (!interface) continue;
    handle_slot = match->handle;
    interface_slot = *interface;
    PrepareForUse(**interface);
    return true;
  }
  return false;
}

void UpdateSystemTable() {
  EFI_SYSTEM_TABLE& table = SystemTable();
  bool changed = AdoptConsoleForSystemTable(table.ConIn, table.ConsoleInHandle, kConsoleInput);
  changed |= AdoptConsoleForSystemTable(table.ConOut, table.ConsoleOutHandle, kConsoleOutput);
  changed |= AdoptConsoleForSystemTable(table.StdErr, table.StandardErrorHandle, kStandardError);
  if (!changed) return;
  table.Hdr.CRC32 = 0;
  Ignore(BootServices().CalculateCrc32(&table, table.Hdr.HeaderSize, &table.Hdr.CRC32));
}

}  // namespace

Result<void> AttachConsoleVariableDevices(const ConsoleKind& kind) {
  const auto devices = ReadPathInstances(kind.variable, EFI_GLOBAL_VARIABLE);
  if (!devices) return devices.error() == EFI_NOT_FOUND ? EFI_UNSUPPORTED : devices.error();
  bool connected = false;
  for (const DevicePath& device : *devices) connected |= AttachConsole(kind, device);
  return connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

Result<void> ConnectConsoleDevices() {
  bool connected = false;
  for (const ConsoleKind& kind : {kConsoleOutput, kConsoleInput, kStandardError}) {
    connected |= AttachConsoleVariableDevices(kind).has_value();
  }
  UpdateSystemTable();
  return connected ? EFI_SUCCESS : EFI_DEVICE_ERROR;
}

Result<void> ConnectEveryController() {
  Ignore(ConnectConsoleDevices());
  ConnectAllHandles();
  return ConnectConsoleDevices();
}

}  // namespace lumvo::boot
