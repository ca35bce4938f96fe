// The entry of IscsiInitiator: the initiator name, the drivers over IPv4 and IPv6, the default attempts and the
// setup forms; and its Unload, which takes them away again.
#include "base/image/image.h"
#include "base/memory/pool.h"
#include "network/iscsi/driver.h"
#include "network/iscsi/forms.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

using namespace network::iscsi;

constinit Box<IscsiSetupFormRecord> forms;

Result<void> UnloadIscsiImage(EFI_HANDLE image) {
  TRY(UnloadIscsiInitiator(image));
  forms.Reset();
  return {};
}

}  // namespace

EFI_STATUS Main() {
  const auto loaded = ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle());
  if (!loaded) return loaded.error();
  auto made = MakeBox<IscsiSetupFormRecord>();
  if (!made) return made.error();
  forms = std::move(*made);
  const EFI_STATUS status = InstallIscsiInitiator(ImageHandle(), forms.Get()).Status();
  if (EFI_ERROR(status)) {
    // The image's memory goes with a failed entry, so nothing that it installed may stay.
    Ignore(UnloadIscsiImage(ImageHandle()));
    return status;
  }
  (*loaded)->Unload = Function<UnloadIscsiImage>;
  return status;
}

}  // namespace lumvo
