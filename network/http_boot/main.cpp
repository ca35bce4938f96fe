// The entry of HttpBootLoader: the driver that boots network controllers over HTTP.
#include "base/services/driver.h"
#include "network/http_boot/driver.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {

EFI_STATUS Main() {
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = UnloadDriverImage;
  return network::http_boot::InstallHttpBootDriver(ImageHandle()).Status();
}

}  // namespace lumvo
