// Adds the serial terminals, screens and keyboards that the machine has to the console variables, and connects the
// consoles.
#include "firmware_core/boot/console_variables.h"

#include "base/services/protocol.h"
#include "boot/consoles.h"
#include "boot/global_variables.h"
#include "boot/pci_class.h"
#include "uefi/protocol/pci_root_bridge_io.h"
#include "uefi/protocol/serial_io.h"
#include "uefi/protocol/simple_text_input.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::firmware_core::boot {
namespace {

using namespace lumvo::boot;

constexpr UART_DEVICE_PATH kDefaultLine{.BaudRate = 115'200, .DataBits = 8, .Parity = NoParity, .StopBits = OneStopBit};

void ConnectEach(const Result<Vector<EFI_HANDLE>>& controllers, bool recursive) {
  if (!controllers) return;
  for (EFI_HANDLE controller : *controllers) {
    Ignore(BootServices().ConnectController(controller, nullptr, nullptr, recursive));
  }
}

// The terminals wait for the variables, which say how they are to be set.
void ConnectConsoleHardware() {
  ConnectEach(HandlesWith(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::kGuid), /*recursive=*/false);
  ConnectEach(PciFunctionsOfClass(PCI_CLASS_BRIDGE, PCI_CLASS_BRIDGE_ISA), /*recursive=*/false);
  ConnectEach(PciFunctionsOfClass(PCI_CLASS_DISPLAY, PCI_CLASS_DISPLAY_VGA), /*recursive=*/true);
}

Result<void> AddInstance(PathInstances& instances, DevicePathView path) {
  if (DevicePathHasInstance(instances, path)) return {};
  return instances.Append(TRY(CloneDevicePath(path)));
}

// One for each serial port, as it is to be set while the user has not said otherwise.
Result<PathInstances> DefaultTerminals() {
  PathInstances terminals;
  const auto devices = TRY(HandlesWith(EFI_DEVICE_PATH_PROTOCOL::kGuid));
  for (EFI_HANDLE device : devices) {
    const DevicePathView path = DevicePathOfHandle(device).value_or(DevicePathView());
    const auto port = std::find_if(path.begin(), path.end(), IsUartAcpiNode);
    if (port == path.end()) continue;
    DevicePathBuilder builder;
    builder.AppendBefore(path, *port).Append(*port).AppendNode(kDefaultLine);
    const DevicePath terminal =
        TRY(builder.AppendNode(MESSAGING_VENDOR_DEVICE_PATH{.Guid = EFI_VT_UTF8_GUID}).Finish());
    TRY(AddInstance(terminals, terminal));
  }
  return terminals;
}

// Screens or keyboards.
Result<PathInstances> LocalDevicesWith(const EFI_GUID& protocol) {
  PathInstances found;
  const auto devices = TRY(HandlesWith(protocol));
  for (EFI_HANDLE device : devices) {
    const auto path = DevicePathOfHandle(device);
    if (path && !path->Find<UART_DEVICE_PATH>()) TRY(AddInstance(found, *path));
  }
  return found;
}

Result<void> AddInstances(PathInstances& instances, const PathInstances& further) {
  for (const DevicePath& path : further) TRY(AddInstance(instances, path));
  return {};
}

// Flash is written only when something was added.
Result<void> UpdateVariables(const ConsoleKind& kind, const EFI_GUID& protocol, const PathInstances& terminals) {
  const PathInstances local_devices = TRY(LocalDevicesWith(protocol));
  PathInstances possible;
  TRY(AddInstances(possible, terminals));
  TRY(AddInstances(possible, local_devices));
  TRY(WritePathInstances(kind.devices_variable, EFI_GLOBAL_VARIABLE, kVolatileVariable, possible));

  auto in_use = ReadPathInstances(kind.variable, EFI_GLOBAL_VARIABLE);
  if (in_use.Status() == EFI_INVALID_PARAMETER) {
    TRY(DeleteGlobalVariable(kind.variable));
  } else if (in_use.Status() != EFI_NOT_FOUND) {
    TRY(in_use.Status());
  }
  if (!in_use || in_use->empty())
    return WritePathInstances(kind.variable, EFI_GLOBAL_VARIABLE, kPersistentVariable, possible);

  const size_t known = in_use->size();
  TRY(AddInstances(*in_use, local_devices));
  if (in_use->size() == known) return {};
  return WritePathInstances(kind.variable, EFI_GLOBAL_VARIABLE, kPersistentVariable, *in_use);
}

void UpdateAllVariables() {
  const auto terminals = DefaultTerminals();
  if (!terminals) return;
  Ignore(UpdateVariables(kConsoleInput, EFI_SIMPLE_TEXT_INPUT_PROTOCOL::kGuid, *terminals));
  Ignore(UpdateVariables(kConsoleOutput, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::kGuid, *terminals));
  Ignore(UpdateVariables(kStandardError, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL::kGuid, *terminals));
}

}  // namespace

void PrepareConsoles() {
  ConnectConsoleHardware();
  UpdateAllVariables();
  if (ConnectConsoleDevices()) return;
  // The variables were another machine's, and are now erased.
  UpdateAllVariables();
  Ignore(ConnectConsoleDevices());
}

}  // namespace lumvo::firmware_core::boot
