// A loader that puts the machine's devices through what a boot does not, and says on the console what came of it.
#include "base/device_path/handles.h"
#include "base/memory/sizes.h"
#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/file.h"
#include "base/services/protocol.h"
#include "boot/connect.h"
#include "uefi/protocol/cpu_io.h"
#include "uefi/protocol/device_path_text.h"
#include "uefi/protocol/pci_root_bridge_io.h"
#include "uefi/protocol/serial_io.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo {
namespace {

// Shows the terminal's path and the line's rate, and repeats a line that is typed.
Result<void> Converse() {
  for (const EFI_HANDLE handle : TRY(HandlesWith(EFI_SIMPLE_TEXT_INPUT_PROTOCOL::kGuid))) {
    const auto path = DevicePathOfHandle(handle);
    if (path) PrintToConsole(u"%s\r\n", TRY(DevicePathToTextString(*path, false, true)));
  }
  PrintToConsole(u"rate %ld>", TRY(LocateProtocol<EFI_SERIAL_IO_PROTOCOL>())->Mode->BaudRate);
  for (EFI_INPUT_KEY key{}; key.UnicodeChar != CHAR_CARRIAGE_RETURN;) {
    TRY(WaitForAny({SystemTable().ConIn->WaitForKey}));
    TRY(SystemTable().ConIn->ReadKeyStroke(SystemTable().ConIn, &key));
    PrintToConsole(u"%c", key.UnicodeChar);
  }
  PrintToConsole(u"\n");
  return {};
}

Result<void> ChangeTheLine() {
  TRY(Converse());
  const auto& parser = *TRY(LocateProtocol<EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL>());
  const DevicePath path = TRY(DevicePath::Adopt(parser.ConvertTextToDevicePath(
      u"PciRoot(0)/Pci(0x1F,0)/Serial(0)/Uart(9600,8,N,1)/UartFlowCtrl(Hardware)/VenVt100()")));
  TRY(boot::ConnectByDevicePath(path));
  TRY(Converse());
  auto& serial = *TRY(LocateProtocol<EFI_SERIAL_IO_PROTOCOL>());
  TRY(serial.SetAttributes(&serial, 57600, 0, 0, EvenParity, 0, DefaultStopBits));
  return Converse();
}

Result<void> ReadRegisters() {
  auto& root = *TRY(LocateProtocol<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL>());
  uint16_t value = 0;
  TRY(root.Pci.Read(&root, EfiPciWidthUint16, EFI_PCI_ADDRESS(0, 8, 0, 0x100), 1, &value));
  PrintToConsole(u"extended capability %x\r\n", value);
  auto& cpu = *TRY(LocateProtocol<EFI_CPU_IO2_PROTOCOL>());
  PrintToConsole(u"wild read %r\r\n", cpu.Mem.Read(&cpu, EfiCpuIoWidthUint16, Bit(46), 1, &value));
  return {};
}

Result<void> CopyAFileAfterReconnecting() {
  const EFI_HANDLE bridge = TRY(HandlesWith(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::kGuid)).front();
  TRY(BootServices().DisconnectController(bridge, nullptr, nullptr));
  if (FindProtocolInterface<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>() != nullptr) return EFI_ALREADY_STARTED;
  TRY(BootServices().ConnectController(bridge, nullptr, nullptr, true));
  const File root = TRY(File::OpenVolume(TRY(HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid)).front()));
  const File source = TRY(root.Open(u"source"));
  const Buffer contents = TRY(source.ReadAll());
  File copy = TRY(root.Open(u"the copy", kCreateMode));
  TRY(copy.Write(contents));
  return copy.Close();
}

}  // namespace

EFI_STATUS Main() {
  for (const auto step : {ChangeTheLine, ReadRegisters, CopyAFileAfterReconnecting})
    PrintToConsole(u"step: %r\r\n", step().Status());
  return WaitForAny({SystemTable().ConIn->WaitForKey}).Status();
}

}  // namespace lumvo
