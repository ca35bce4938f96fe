// The entry of GraphicsPreferenceSetup, which registers its page and takes it down again when it is unloaded.
#include "base/image/image.h"
#include "base/services/protocol.h"
#include "drivers/graphics_preference/platform_config.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

constinit drivers::graphics_preference::PlatformConfigForm form;

// A form that will not go keeps the image, whose code its configuration access calls.
EFI_STATUS PlatformConfigUnload(EFI_HANDLE /*image*/) { return form.Unregister().Status(); }

}  // namespace

EFI_STATUS Main() {
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = PlatformConfigUnload;
  drivers::graphics_preference::HandOverStoredPreference();
  return form.Register(ImageHandle()).Status();
}

}  // namespace lumvo
