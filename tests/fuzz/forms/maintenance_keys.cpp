// Any keys through the boot maintenance pages, the file explorer among them. The options may go, but never twice,
// and the order never names one that was not there.
#include "base/device_path/handles.h"
#include "setup/bootlib/option_store.h"
#include "setup/pages/maintenance/maintenance.h"
#include "tests/fuzz/forms/scripted_console.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace setup::bootlib;
using namespace setup::pages::maintenance;

constexpr EFI_GUID kExplorerIdentity = "5D2A7E19-4C6B-4F83-9E0A-B17C3D5F6A28"_guid;

FUZZ(input) {
  static const Machine machine({.volume = {"FormPresenter"}, .files = {{"tools/app.efi", "app"}}, .console = false});
  const uint16_t numbers[] = {1, 2, 3};
  for (const uint16_t number : numbers) {
    const DevicePath path = BuildPathToFile(nullptr, u"\\loader.efi").value();
    const auto option = InitLoadOptionRecord(number, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE, u"Option", path);
    Require(option && WriteLoadOptionVariable(*option));
  }
  Require(WriteOptionOrder(LoadOptionKind::kBoot, numbers).has_value());

  setup::explorer::FileExplorer explorer;
  Require(explorer.RegisterExplorerForms(kExplorerIdentity).has_value());
  BootMaintenanceManager maintenance;
  Require(maintenance.InstallBootMaintenance(explorer).has_value());
  {
    // Forms that are gone end the browser's sessions; the manager's own records stay for the callbacks in progress.
    const ScriptedConsole console(input, [&] {
      Ignore(maintenance.Unregister());
      explorer.RemoveExplorerForms();
    });
    Ignore(maintenance.SendForm(BootMaintenanceFormsGuid));
  }
  maintenance.RemoveBootMaintenance();
  explorer.RemoveExplorerForms();

  const auto order = ReadOptionOrder(LoadOptionKind::kBoot);
  Require(order.has_value());
  Vector<uint16_t> seen;
  for (const uint16_t number : *order) {
    Require(!seen.Contains(number) && ReadLoadOptionVariable(LoadOptionKind::kBoot, number).has_value());
    Require(seen.Append(number).has_value());
  }
}

}  // namespace lumvo::tests
