// The entry of VlanSetup: a driver that gives every network controller with a VLAN configuration its VLAN page, on
// a child handle of the controller.
#include "base/driver_model/controller_driver.h"
#include "drivers/vlan_setup/vlan_form.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

using namespace drivers::vlan_setup;

class VlanSetupDevice : public Controller<EFI_VLAN_CONFIG_PROTOCOL> {
 public:
  static constexpr const CHAR16* kDriverName = u"VLAN Configuration Driver";
  static constexpr uint32_t kVersion = 0xA;
  static constexpr bool kIsBus = true;

  explicit VlanSetupDevice(Binding binding) : Controller(std::move(binding)), form_(Handle(), Agent(), Held()) {}

  Result<void> Start(DevicePathView /*remaining*/) {
    if (form_.driver_handle() != nullptr) return EFI_ALREADY_STARTED;
    return form_.InstallVlanForm();
  }

  // The form's handle is the one child.
  Result<void> StopChild(EFI_HANDLE child) {
    if (child == nullptr || child != form_.driver_handle()) return EFI_DEVICE_ERROR;
    return form_.RemoveVlanForm();
  }

  Result<void> Stop() { return form_.RemoveVlanForm(); }

  const CHAR16* Name(EFI_HANDLE /*child*/) const { return nullptr; }

 private:
  VlanForm form_;
};

}  // namespace

EFI_STATUS Main() {
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = UnloadDriverImage;
  return InstallDriver<VlanSetupDevice>(ImageHandle()).Status();
}

}  // namespace lumvo
