// The keyboard controller, polled.
#include "firmware_core/devices/keyboard/keyboard.h"

#include "base/driver_model/controller_driver.h"
#include "base/machine/io.h"
#include "firmware_core/devices/console/polled_keys.h"
#include "firmware_core/devices/keyboard/scan_codes.h"
#include "firmware_core/devices/pci/pci.h"
#include "uefi/protocol/graphics_output.h"

namespace lumvo::firmware_core::devices::keyboard {
namespace {

constexpr uint16_t kDataPort = 0x60;
constexpr uint16_t kControlPort = 0x64;  // Reads the status and takes commands.

constexpr uint8_t kOutputFull = 1 << 0;
constexpr uint8_t kInputFull = 1 << 1;
constexpr uint8_t kFromMouse = 1 << 5;
constexpr uint8_t kNoController = 0xFF;

constexpr uint8_t kWriteConfiguration = 0x60;
constexpr uint8_t kSelfTestPassed = 1 << 2;
constexpr uint8_t kMouseDisabled = 1 << 5;
constexpr uint8_t kTranslateToSet1 = 1 << 6;

Result<void> Send(uint16_t port, uint8_t byte) {
  constexpr size_t kTries = 1000;
  constexpr size_t kMicrosecondsBetweenTries = 10;
  for (size_t tries = 0; (ReadPort8(kControlPort) & kInputFull) != 0; ++tries) {
    if (tries == kTries) return EFI_DEVICE_ERROR;
    TRY(BootServices().Stall(kMicrosecondsBetweenTries));
  }
  WritePort8(port, byte);
  return {};
}

// The protocol on the keyboard's handle, which stays when the driver goes.
struct Socket {
  static constexpr EFI_GUID kGuid = "A1C4E6B9-37D2-4F58-8B0A-6E95D3F1C724"_guid;

  DevicePath path;
};

class Keys final : public console::PolledKeys {
 public:
  using PolledKeys::StartPolling;

 private:
  void ReadDevice() override {
    for (size_t room = Room(); room > 0; --room) {
      const uint8_t status = ReadPort8(kControlPort);
      if ((status & kOutputFull) == 0) return;
      const uint8_t code = ReadPort8(kDataPort);
      if ((status & kFromMouse) != 0) continue;
      if (const auto key = decoder_.Feed(code)) Enqueue(*key);
    }
  }

  Result<void> SetToggleState(EFI_KEY_TOGGLE_STATE state) override {
    if ((state & EFI_KEY_STATE_EXPOSED) != 0) return EFI_UNSUPPORTED;
    decoder_.toggles = state;
    return {};
  }

  ScanCodeDecoder decoder_;
};

class Keyboard : public Controller<Socket> {
 public:
  static constexpr const CHAR16* kDriverName = u"PS/2 Keyboard Driver";

  using Controller::Controller;

  // The keyboard is not reset, so a key that is held from the start is still there to be read.
  Result<void> Start(DevicePathView /*remaining*/) {
    TRY(Send(kControlPort, kWriteConfiguration));
    TRY(Send(kDataPort, kSelfTestPassed | kMouseDisabled | kTranslateToSet1));
    TRY(keys_.StartPolling());
    inputs_ = TRY(InstalledProtocols::Install(
        Handle(), {keys_.Interface(), keys_.Interface<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>()}));
    return {};
  }

  Result<void> Stop() { return inputs_.Uninstall(); }
  const CHAR16* Name(EFI_HANDLE /*child*/) const { return u"PS/2 Keyboard"; }

 private:
  Keys keys_;
  InstalledProtocols inputs_;
};

constinit Socket socket;
constinit Event screen_arrival;

Result<void> PlugIn() {
  if (ReadPort8(kControlPort) == kNoController) return EFI_NOT_FOUND;
  const DevicePath bridge = TRY(pci::PathOfIsaBridge());
  socket.path =
      TRY(DevicePathBuilder().Append(bridge).AppendNode(ACPI_HID_DEVICE_PATH{.HID = PNP_ID_KEYBOARD}).Finish());
  return BootServices().ConnectController(TRY(InstallForGood(nullptr, {socket.path.Raw(), &socket})), nullptr, nullptr,
                                          false);
}

void PlugInWithFirstScreen() {
  if (FindProtocolInterface<EFI_GRAPHICS_OUTPUT_PROTOCOL>() == nullptr) return;
  screen_arrival.Close();
  Ignore(PlugIn());
}

}  // namespace

Result<void> InstallKeyboard(EFI_HANDLE image) {
  TRY(InstallDriver<Keyboard>(image));
  void* registration = nullptr;
  screen_arrival = TRY(CreateProtocolArrivalEvent(EFI_GRAPHICS_OUTPUT_PROTOCOL::kGuid,
                                                  Notify::Of<&PlugInWithFirstScreen>(), registration));
  return {};
}

}  // namespace lumvo::firmware_core::devices::keyboard
