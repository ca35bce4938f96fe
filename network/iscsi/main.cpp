// The entry of IscsiInitiator: the initiator name, the drivers over IPv4 and IPv6, the default attempts and the
// setup forms.
#include "base/image/image.h"
#include "base/memory/pool.h"
#include "network/iscsi/driver.h"
#include "network/iscsi/forms.h"

namespace lumvo {

EFI_STATUS Main() {
  using namespace network::iscsi;
  // The forms stay for as long as the image: it is never unloaded.
  auto forms = MakeBox<IscsiSetupFormRecord>();
  if (!forms) return forms.error();
  const EFI_STATUS status = InstallIscsiInitiator(ImageHandle(), forms->Get()).Status();
  if (!EFI_ERROR(status)) Ignore(forms->Release());
  return status;
}

}  // namespace lumvo
