// Matches USB interfaces against class and serial-number nodes, and connects the host controllers that such nodes stand
// for.
#include "boot/usb.h"

#include "base/services/protocol.h"
#include "boot/pci_class.h"

namespace lumvo::boot {
namespace {

struct UsbInterface {
  EFI_USB_IO_PROTOCOL* usb;
  EFI_USB_DEVICE_DESCRIPTOR device;
  EFI_USB_INTERFACE_DESCRIPTOR interface;
};

Result<UsbInterface> DescribeInterface(EFI_HANDLE handle) {
  UsbInterface found{.usb = TRY(ProtocolOn<EFI_USB_IO_PROTOCOL>(handle))};
  TRY(found.usb->UsbGetDeviceDescriptor(found.usb, &found.device));
  TRY(found.usb->UsbGetInterfaceDescriptor(found.usb, &found.interface));
  return found;
}

// All ones stands for any value.
template <class Number>
constexpr bool Accepts(Number wanted, Number actual) {
  return wanted == static_cast<Number>(~0) || wanted == actual;
}

bool MatchesClass(const UsbInterface& found, const USB_CLASS_DEVICE_PATH& wanted) {
  const auto& [usb, device, interface] = found;
  const bool by_interface = device.DeviceClass == 0;
  return Accepts(wanted.VendorId, device.IdVendor) && Accepts(wanted.ProductId, device.IdProduct) &&
         Accepts(wanted.DeviceClass, by_interface ? interface.InterfaceClass : device.DeviceClass) &&
         Accepts(wanted.DeviceSubClass, by_interface ? interface.InterfaceSubClass : device.DeviceSubClass) &&
         Accepts(wanted.DeviceProtocol, by_interface ? interface.InterfaceProtocol : device.DeviceProtocol);
}

bool MatchesSerialNumber(const UsbInterface& found, const USB_WWID_DEVICE_PATH& wanted, Bytes ending) {
  const auto& [usb, device, interface] = found;
  if (wanted.VendorId != device.IdVendor || wanted.ProductId != device.IdProduct ||
      wanted.InterfaceNumber != interface.InterfaceNumber || device.StrSerialNumber == 0) {
    return false;
  }
  const auto wanted_ending = String::FromBytes(ending);
  uint16_t* languages = nullptr;
  uint16_t size = 0;
  if (!wanted_ending || EFI_ERROR(usb->UsbGetSupportedLanguages(usb, &languages, &size))) return false;
  return std::any_of(languages, languages + size / sizeof(*languages), [&](uint16_t language) {
    const String serial_number = ReadUsbString(*usb, language, device.StrSerialNumber);
    return !serial_number.empty() && serial_number.View().ends_with(wanted_ending->View());
  });
}

}  // namespace

bool IsUsbShortFormNode(DevicePathNode node) {
  return node.Is<USB_CLASS_DEVICE_PATH>() || node.Is<USB_WWID_DEVICE_PATH>();
}

bool UsbDeviceMatches(EFI_HANDLE handle, DevicePathNode node) {
  const auto found = DescribeInterface(handle);
  if (!found) return false;
  if (const auto* wanted = node.As<USB_CLASS_DEVICE_PATH>()) return MatchesClass(*found, *wanted);
  const auto* wanted = node.As<USB_WWID_DEVICE_PATH>();
  return wanted != nullptr && MatchesSerialNumber(*found, *wanted, node.Tail<USB_WWID_DEVICE_PATH>());
}

Result<void> ConnectUsbHostControllers(DevicePathView remaining_path) {
  if (remaining_path.empty() || !IsUsbShortFormNode(remaining_path.First())) return EFI_INVALID_PARAMETER;
  const auto controllers = TRY(PciFunctionsOfClass(PCI_CLASS_SERIAL, PCI_CLASS_SERIAL_USB));
  bool connected = false;
  for (EFI_HANDLE controller : controllers) {
    connected |= !EFI_ERROR(BootServices().ConnectController(controller, nullptr, remaining_path.Raw(), false));
  }
  return connected ? EFI_SUCCESS : EFI_NOT_FOUND;
}

String ReadUsbString(EFI_USB_IO_PROTOCOL& usb, uint16_t language, uint8_t index) {
  CHAR16* text = nullptr;
  if (EFI_ERROR(usb.UsbGetStringDescriptor(&usb, language, index, &text))) return {};
  return String::Adopt(text);
}

}  // namespace lumvo::boot
