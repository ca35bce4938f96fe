// Boot selection in its order: the variables that the firmware publishes, devices and options, the keys typed at start,
// then BootNext and BootOrder until one boots.
#include "firmware_core/boot/boot_selection.h"

#include "base/print/console.h"
#include "base/services/keys.h"
#include "boot/boot.h"
#include "boot/connect.h"
#include "boot/global_variables.h"
#include "boot/option_store.h"
#include "firmware_core/boot/applications.h"
#include "firmware_core/boot/console_variables.h"
#include "firmware_core/boot/driver_options.h"
#include "firmware_core/boot/start_keys.h"
#include "firmware_core/tpm/presence.h"
#include "pcd/client.h"

namespace lumvo::firmware_core::boot {
namespace {

using namespace lumvo::boot;

constexpr char kLanguages[] = "en-US;fr-FR";
constexpr char kDefaultLanguage[] = "en-US";
constexpr TerminatedText kIndicationsVariable = u"OsIndications";
constexpr uint32_t kOptionSupport =
    EFI_BOOT_OPTION_SUPPORT_KEY | EFI_BOOT_OPTION_SUPPORT_APP | EFI_BOOT_OPTION_SUPPORT_COUNT;

void PublishCapabilities() {
  Ignore(WriteGlobalVariable(kPlatformLanguagesVariable, BytesOf(kLanguages), kVolatileVariable));
  Ignore(WriteGlobalVariable(u"OsIndicationsSupported", BytesOf(EFI_OS_INDICATIONS_BOOT_TO_FW_UI), kVolatileVariable));
  Ignore(WriteGlobalVariable(u"BootOptionSupport", BytesOf(kOptionSupport), kVolatileVariable));
  if (ReadGlobalVariableToPool(kPlatformLanguageVariable).Status() == EFI_NOT_FOUND) {
    Ignore(WriteGlobalVariable(kPlatformLanguageVariable, BytesOf(kDefaultLanguage)));
  }
}

// Whether the operating system has asked for the setup screens; it is answered once.
bool TakeSetupIndication() {
  const uint64_t indications = ReadVariable<uint64_t>(kIndicationsVariable, EFI_GLOBAL_VARIABLE).value_or(0);
  if ((indications & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0) return false;
  Ignore(WriteGlobalVariable(kIndicationsVariable, BytesOf(indications & ~EFI_OS_INDICATIONS_BOOT_TO_FW_UI)));
  return true;
}

void BootAndReport(LoadOptionRecord& option) {
  BootLoadOption(option);
  if (EFI_ERROR(option.status)) {
    PrintToConsole(u"Boot%04x \"%s\" did not boot: %r\n", option.number, option.description, option.status);
  }
}

void BootByNumber(uint16_t number) {
  if (auto option = ReadLoadOptionVariable(LoadOptionKind::kBoot, number)) BootAndReport(*option);
}

// The variable goes first, so that an option that hangs is tried only once.
void BootNextOption() {
  const auto next = ReadBootNext();
  if (next.Status() == EFI_NOT_FOUND) return;
  Ignore(DeleteGlobalVariable(kBootNextVariable));
  if (next) BootByNumber(*next);
}

// An option of the application category is started only when it is asked for.
void BootOrderedOptions() {
  for (LoadOptionRecord& option : ReadAllBootOptions().value_or(Vector<LoadOptionRecord>())) {
    if (option.IsActive() && (option.attributes & LOAD_OPTION_CATEGORY) == LOAD_OPTION_CATEGORY_BOOT) {
      BootAndReport(option);
    }
  }
}

void PrepareDevicesAndOptions() {
  PrepareConsoles();
  // Their confirmation needs the consoles, and the platform hierarchy that is locked at the first boot.
  tpm::CarryOutPresenceRequests();
  StartDriverOptions();
  ConnectAllHandles();
  RefreshBootOptions();
}

}  // namespace

void Run() {
  PublishCapabilities();
  WatchStartKeys();
  PrepareDevicesAndOptions();

  const bool setup_indicated = TakeSetupIndication();
  const StartRequest request = TakeStartRequest(setup_indicated ? 0 : pcd::ReadPcd(kPcdBootTimeout));
  if (setup_indicated || request.setup) {
    Ignore(RunSetup());
  } else if (request.boot_option) {
    BootByNumber(*request.boot_option);
  }

  for (;;) {
    BootNextOption();
    BootOrderedOptions();
    if (RunSetup()) continue;
    PrintToConsole(u"There is nothing to boot. Press any key to try again.\n");
    AwaitKey();
  }
}

}  // namespace lumvo::firmware_core::boot
