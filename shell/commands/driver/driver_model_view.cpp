// Prints a handle's place in the driver model.
#include "shell/commands/driver/driver_model_view.h"

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/inspector/component_names.h"
#include "shell/lib/inspector/relations.h"
#include "uefi/protocol/driver_binding.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr Text kUnknown = u"<Unknown>";
constexpr Text kNone = u"<None>";

Result<String> PathTextOf(EFI_HANDLE handle) {
  return DevicePathToTextString(TRY(DevicePathOfHandle(handle)), true, false);
}

class DriverModelView {
 public:
  DriverModelView(EFI_HANDLE handle, AsciiText language) : handle_(handle), language_(language) {}

  void PrintAll() {
    PrintAsController();
    if (!last_lookup_failed_) PrintAsDriver();
  }

 private:
  void PrintAsController() {
    const HandleList drivers = ListManagingDrivers(handle_);
    const HandleList parents = ListParentControllers(handle_);
    const HandleList children = ListChildControllers(handle_);
    if (drivers.empty() && parents.empty() && children.empty()) return;

    const Text type = parents.empty() ? u"ROOT" : children.empty() ? u"DEVICE" : u"BUS";
    Print(kControllerName, TextOr(NameOfDevice(handle_), kUnknown));
    Print(kControllerDetails, TextOr(PathTextOf(handle_), kNone), type, Offers(kConfigurationProtocols),
          Offers(kDiagnosticsProtocols));
    Print(kManagedBy, drivers.empty() ? kNone : Text());
    for (const EFI_HANDLE driver : drivers) {
      Print(kManagingDriver, HandleToIndex(driver),
            TextOr(DriverNameOf(driver, language_), TextOr(ImageNameOfHandle(driver), kUnknown)));
    }
    Print(kParents, parents.empty() ? kNone : Text());
    for (const EFI_HANDLE parent : parents) PrintDevice(kParent, parent);
    Print(kChildren, children.empty() ? kNone : Text());
    for (const EFI_HANDLE child : children) PrintDevice(kChild, child);
  }

  void PrintAsDriver() {
    const auto binding = ProtocolOn<EFI_DRIVER_BINDING_PROTOCOL>(handle_);
    if (!binding) return;
    const HandleList controllers = ListManagedControllers(handle_);
    const Text type = controllers.empty()                               ? kUnknown
                      : CountChildrenOfDriver(handle_, controllers) > 0 ? u"Bus"
                                                                        : Text(u"Device");
    Print(kDriverName, HandleToIndex(handle_), TextOr(DriverNameOf(handle_, language_), kUnknown));
    Print(kDriverImageName, TextOr(ImageNameOfHandle((*binding)->ImageHandle), kUnknown));
    Print(kDriverDetails, (*binding)->Version, type, Offers(kConfigurationProtocols), Offers(kDiagnosticsProtocols));
    Print(kManaging, controllers.empty() ? u"None" : Text());
    for (const EFI_HANDLE controller : controllers) {
      PrintDevice(kManagedController, controller);
      for (const EFI_HANDLE child : ListChildrenOfDriver(handle_, controller)) PrintDevice(kManagedChild, child);
    }
  }

  Result<String> NameOfDevice(EFI_HANDLE device) {
    Result<String> name = GetDeviceNameService(device, kAnyDeviceName, language_);
    last_lookup_failed_ = !name;
    return name;
  }

  void PrintDevice(Message<"ds"> line, EFI_HANDLE device) {
    Print(line, HandleToIndex(device), TextOr(NameOfDevice(device), kUnknown));
  }

  Text Offers(std::span<const EFI_GUID> protocols) const {
    return HasAnyProtocol(handle_, protocols) ? Text(u"YES") : Text(u"NO");
  }

  EFI_HANDLE handle_;
  AsciiText language_;
  bool last_lookup_failed_ = false;
};

}  // namespace

void PrintDriverModelView(EFI_HANDLE handle, AsciiText language) { DriverModelView(handle, language).PrintAll(); }

}  // namespace lumvo::shell::commands::driver
