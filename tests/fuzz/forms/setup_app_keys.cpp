// Any keys through the whole setup application: the front page, the boot manager, the device manager and the boot
// maintenance pages with the file explorer. The options may go, but never twice, and the order never names one that
// was not there.
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "setup/app/setup_app.h"
#include "tests/fuzz/forms/boot_options.h"
#include "tests/fuzz/forms/scripted_console.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/hosted/processor.h"
#include "uefi/protocol/hii_database.h"

namespace lumvo::tests {

// The front page waits for a choice however long the keys go on; without its forms every session ends.
void RemoveAllForms() {
  auto* database = FindProtocolInterface<EFI_HII_DATABASE_PROTOCOL>();
  const auto lists = ListAllHiiHandles(EFI_HII_PACKAGE_FORMS);
  if (database == nullptr || !lists) return;
  for (const EFI_HII_HANDLE list : *lists) Ignore(database->RemovePackageList(database, list));
}

FUZZ(input) {
  static const Machine machine({.volume = {"FormPresenter"}, .files = {{"tools/app.efi", "app"}}, .console = false});
  WriteThreeBootOptions();
  try {
    const ScriptedConsole console(input, RemoveAllForms);
    Ignore(setup::app::BootSetupAppMain());
  } catch (const MachineStopped&) {
    // The front page's Reset; everything was taken down on the way out.
  }

  RequireSoundBootOrder();
}

}  // namespace lumvo::tests
