// The entry of SecureBootSetup: the key pages with their file explorer, and the record of the running driver on the
// image handle, by which a second copy finds the first. Unloading takes them down again.
#include "base/containers/scope_exit.h"
#include "base/image/image.h"
#include "base/services/protocol.h"
#include "drivers/secure_boot/key_forms.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo {
namespace {

using namespace drivers::secure_boot;

// The explorer's vendor node must differ from the key pages'.
constexpr EFI_GUID kExplorerIdentity = "4DCB1F3A-9B0E-4E5C-8A51-6F2D7C3B9E14"_guid;

constinit setup::explorer::FileExplorer explorer(kExplorerIdentity);
constinit KeyForms forms(explorer);
constinit InstalledProtocols instance;

Result<void> SecureBootSetupUnload(EFI_HANDLE /*image*/) {
  if (!instance) return EFI_NOT_FOUND;
  TRY(forms.Unregister());
  TRY(instance.Uninstall());
  // The browser would call into freed code through a form that stays.
  return explorer.Unregister();
}

Result<void> SecureBootSetupEntry() {
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->Unload = Function<SecureBootSetupUnload>;
  // Another copy of the image may be running already, on a handle of its own.
  if (FindProtocolInterface(DriverInstanceGuid) != nullptr) return EFI_ALREADY_STARTED;
  TRY(explorer.Register());
  ScopeExit remove_forms([] {
    Ignore(forms.Unregister());
    Ignore(explorer.Unregister());
  });
  TRY(forms.Register());
  instance = TRY(InstalledProtocols::Install(ImageHandle(), {ProtocolInterface(DriverInstanceGuid, &forms)}));
  remove_forms.Cancel();
  return {};
}

}  // namespace

EFI_STATUS Main() { return SecureBootSetupEntry().Status(); }

}  // namespace lumvo
