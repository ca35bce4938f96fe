// The entry of TlsCertSetup: the host's authorities and cipher list for https, taken at every start, and the
// "Tls Auth Configuration" page with its file explorer, recorded on the image handle so that a second copy finds
// the first. Unloading takes the page down again.
#include "base/containers/scope_exit.h"
#include "base/image/image.h"
#include "base/services/protocol.h"
#include "drivers/tls_cert_setup/host_items.h"
#include "drivers/tls_cert_setup/tls_ca_forms.h"
#include "pcd/platform_io.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

using namespace drivers::tls_cert_setup;

constinit setup::explorer::FileExplorer explorer(TlsCaInstanceGuid);
constinit TlsCaForms forms(explorer);
constinit InstalledProtocols instance;

Result<void> TlsCaSetupUnload(EFI_HANDLE /*image*/) {
  if (!instance) return EFI_NOT_FOUND;
  TRY(instance.Uninstall());
  TRY(forms.Unregister());
  // The browser would call into freed code through a form that stays.
  return explorer.Unregister();
}

Result<void> TlsCaSetupEntry() {
  ImportHostSettings(pcd::InitFwCfgAccess());
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = Function<TlsCaSetupUnload>;
  if (FindProtocolInterface(TlsCaInstanceGuid) != nullptr) return EFI_ALREADY_STARTED;
  TRY(explorer.Register());
  ScopeExit remove_forms([] {
    Ignore(forms.Unregister());
    Ignore(explorer.Unregister());
  });
  TRY(forms.Register());
  instance = TRY(InstalledProtocols::Install(ImageHandle(), {ProtocolInterface(TlsCaInstanceGuid, &forms)}));
  remove_forms.Cancel();
  return {};
}

}  // namespace

EFI_STATUS Main() { return TlsCaSetupEntry().Status(); }

}  // namespace lumvo
