// Any keys through the boot maintenance pages, the file explorer among them. The options may go, but never twice,
// and the order never names one that was not there.
#include "setup/pages/maintenance/maintenance.h"
#include "tests/fuzz/forms/boot_options.h"
#include "tests/fuzz/forms/scripted_console.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace setup::pages::maintenance;

constexpr EFI_GUID kExplorerIdentity = "5D2A7E19-4C6B-4F83-9E0A-B17C3D5F6A28"_guid;

FUZZ(input) {
  static const Machine machine({.volume = {"FormPresenter"}, .files = {{"tools/app.efi", "app"}}, .console = false});
  WriteThreeBootOptions();

  {
    setup::explorer::FileExplorer explorer(kExplorerIdentity);
    Require(explorer.Register().has_value());
    BootMaintenanceManager maintenance(explorer);
    Require(maintenance.Register().has_value());
    // Forms that are gone end the browser's sessions; the manager's own records stay for the callbacks in progress.
    const ScriptedConsole console(input, [&] {
      Ignore(maintenance.Unregister());
      Ignore(explorer.Unregister());
    });
    Ignore(maintenance.SendForm(BootMaintenanceFormsGuid));
  }

  RequireSoundBootOrder();
}

}  // namespace lumvo::tests
