// A bus driver that brings its own hardware: an empty bus, and then one with two devices. It also offers diagnostics,
// configuration and a shell command, which no driver of the product does.
#include "base/device_path/device_path.h"
#include "base/print/console.h"
#include "base/services/driver.h"
#include "base/text/string.h"
#include "uefi/protocol/driver_configuration.h"
#include "uefi/protocol/driver_diagnostics.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/shell_dynamic_command.h"

namespace lumvo::tests::test_bus {
namespace {

struct BusProtocol {
  static constexpr EFI_GUID kGuid = "5B0C41E7-93D2-4A68-B1F4-7C2E9D803A55"_guid;

  uint32_t devices;
};

struct Device {
  DevicePath path;
  InstalledProtocols protocols;
  OpenedProtocol<BusProtocol> parent;
};

struct Bus {
  const CHAR16* name;
  BusProtocol protocol;
  DevicePath path;
  InstalledProtocols protocols;
  OpenedProtocol<BusProtocol> opened;
  Device devices[2];
};

constinit Bus buses[] = {{.name = u"Empty Test Bus", .protocol = {0}}, {.name = u"Full Test Bus", .protocol = {2}}};

Bus* FindBus(EFI_HANDLE handle) {
  Bus* bus = std::ranges::find(buses, handle, [](const Bus& candidate) { return candidate.protocols.Handle(); });
  return bus == std::end(buses) ? nullptr : bus;
}

class TestBusDriver final : public Driver {
 public:
  constexpr TestBusDriver() : Driver(u"Test Bus Driver With A Name Longer Than Its Column") {}

 private:
  Result<void> Supported(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining*/) override {
    return FindBus(controller) == nullptr ? EFI_UNSUPPORTED : EFI_SUCCESS;
  }

  // Also makes anew a device that was removed alone.
  Result<void> Start(EFI_HANDLE controller, const EFI_DEVICE_PATH_PROTOCOL* /*remaining*/) override {
    Bus& bus = *FindBus(controller);
    if (!bus.opened) bus.opened = TRY(OpenedProtocol<BusProtocol>::ByDriver(controller, Handle()));
    for (uint32_t number = 0; number < bus.protocol.devices; ++number) {
      Device& device = bus.devices[number];
      if (device.protocols) continue;
      device.path = TRY(
          DevicePathBuilder().Append(bus.path).AppendNode(CONTROLLER_DEVICE_PATH{.ControllerNumber = number}).Finish());
      device.protocols = TRY(InstalledProtocols::Install(nullptr, {device.path.Raw()}));
      device.parent = TRY(OpenedProtocol<BusProtocol>::ByChild(controller, Handle(), device.protocols.Handle()));
    }
    return {};
  }

  Result<void> Stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override {
    Bus& bus = *FindBus(controller);
    if (children.empty()) bus.opened.Close();
    for (Device& device : bus.devices) {
      if (!std::ranges::contains(children, device.protocols.Handle())) continue;
      device.parent.Close();
      TRY(device.protocols.Uninstall());
      device.path = {};
    }
    return {};
  }

  const CHAR16* ControllerName(EFI_HANDLE controller, EFI_HANDLE child) override {
    const Bus* bus = FindBus(controller);
    if (bus == nullptr) return nullptr;
    return child == nullptr                              ? bus->name
           : child == bus->devices[0].protocols.Handle() ? u"First Device"
                                                         : u"Second Device";
  }
};

constinit TestBusDriver driver;

// Only the standard tests pass everywhere: the devices fail the others.
constinit EFI_DRIVER_DIAGNOSTICS2_PROTOCOL diagnostics{
    .RunDiagnostics =
        [](auto*, EFI_HANDLE controller, EFI_HANDLE child, auto type, const char*, EFI_GUID**, size_t* size,
           CHAR16** report) {
          if (FindBus(controller) == nullptr) return EFI_UNSUPPORTED;
          constexpr TerminatedText kReport = u"Tested";
          *size = kReport.BytesWithTerminator().size();
          *report = static_cast<CHAR16*>(PoolAllocCopy(kReport.BytesWithTerminator()));
          return child == nullptr || type == EfiDriverDiagnosticTypeStandard ? EFI_SUCCESS : EFI_DEVICE_ERROR;
        },
    .SupportedLanguages = "en-US",
};

// Options cannot be set in French, those of the devices are never valid, and a default type asks for the action of the
// same number.
constinit EFI_DRIVER_CONFIGURATION2_PROTOCOL configuration{
    .SetOptions =
        [](auto*, EFI_HANDLE, EFI_HANDLE, const char* language, auto* action) {
          *action = EfiDriverConfigurationActionNone;
          return AsciiText(language) == "fr-FR" ? EFI_UNSUPPORTED : EFI_SUCCESS;
        },
    .OptionsValid = [](auto*, EFI_HANDLE,
                       EFI_HANDLE child) { return child == nullptr ? EFI_SUCCESS : EFI_DEVICE_ERROR; },
    .ForceDefaults =
        [](auto*, EFI_HANDLE, EFI_HANDLE, uint32_t type, auto* action) {
          if (type > EfiDriverConfigurationActionRestartPlatform) return EFI_UNSUPPORTED;
          *action = static_cast<EFI_DRIVER_CONFIGURATION_ACTION_REQUIRED>(type);
          return EFI_SUCCESS;
        },
    .SupportedLanguages = "en-US;fr-FR",
};

constinit EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL command{
    .CommandName = u"buses",
    .Handler =
        [](auto*, auto*, auto*, auto*) {
          for (const Bus& bus : buses) PrintToConsole(u"%s\r\n", bus.name);
          return SHELL_SUCCESS;
        },
    .GetHelp =
        [](auto*, const char*) {
          constexpr TerminatedText kPage = u".TH buses 0 \"name the buses\"\r\n.SH NAME\r\nNames the test buses.\r\n";
          return static_cast<CHAR16*>(PoolAllocCopy(kPage.BytesWithTerminator()));
        },
};

constinit InstalledProtocols offered;

EFI_STATUS Unload(EFI_HANDLE image) {
  TRY(UnloadDriverImage(image));
  for (Bus& bus : buses) {
    TRY(bus.protocols.Uninstall());
    bus.path = {};
  }
  return offered.Uninstall().Status();
}

Result<void> Install() {
  for (uint8_t number = 0; Bus & bus : buses) {
    bus.path =
        TRY(DevicePathBuilder().AppendNode(VENDOR_DEVICE_PATH{.Guid = BusProtocol::kGuid}, BytesOf(number++)).Finish());
    bus.protocols = TRY(InstalledProtocols::Install(nullptr, {bus.path.Raw(), &bus.protocol}));
  }
  offered = TRY(InstalledProtocols::Install(ImageHandle(), {&diagnostics, &configuration, &command}));
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = Unload;
  return driver.Install(ImageHandle());
}

}  // namespace
}  // namespace lumvo::tests::test_bus

EFI_STATUS lumvo::Main() { return tests::test_bus::Install().Status(); }
