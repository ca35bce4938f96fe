// Repairs, configures and reconnects what the drivers report, in bounded passes, before the boot goes on.
#include "boot/health_repair.h"

#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "base/print/console.h"
#include "base/services/protocol.h"
#include "boot/driver_health.h"
#include "uefi/lumvo/setup_classes.h"
#include "uefi/protocol/form_browser2.h"

namespace lumvo::boot {
namespace {

// A controller that never gets well must not keep the machine from booting.
constexpr size_t kMostRepairPasses = 10;
constexpr size_t kMostRunsAfterReconnect = 10;

Vector<DriverHealthRecord> CurrentRecords() {
  return CollectDriverHealthRecords().value_or(Vector<DriverHealthRecord>());
}

EFI_STATUS ShowRepairProgress(size_t value, size_t limit) {
  PrintToConsole(u"[BDS]RepairNotify: %d/%d\n", value, limit);
  return EFI_SUCCESS;
}

void PrintControllerHealthMessages(const DriverHealthRecord& record) {
  if (record.messages.empty()) return;
  PrintToConsole(u"Controller: %s\n", DriverDisplayName(record).value_or(String()));
  for (const EFI_DRIVER_HEALTH_HII_MESSAGE& message : record.messages) {
    if (const auto text = FetchHiiString(message.HiiHandle, message.StringId)) PrintToConsole(u"  %s\n", *text);
  }
}

bool NowNeedsConfiguration(const DriverHealthRecord& repaired) {
  const auto now = QueryDriverHealth(repaired.driver, repaired.controller, repaired.child);
  return now && now->status == EfiDriverHealthStatusConfigurationRequired;
}

void ShowConfigurationForms() {
  auto* browser = FindProtocolInterface<EFI_FORM_BROWSER2_PROTOCOL>();
  const auto lists = ListAllHiiHandles();
  if (browser == nullptr || !lists) return;
  for (EFI_HII_HANDLE list : *lists) {
    if (!EFI_ERROR(browser->SendForm(browser, &list, 1, &DriverHealthFormsGuid, 0, nullptr, nullptr))) return;
  }
}

// Says whether there was anything to do.
bool RunRepairPass() {
  bool repaired = false;
  bool needs_configuration = false;
  for (const DriverHealthRecord& record : CurrentRecords()) {
    needs_configuration |= record.status == EfiDriverHealthStatusConfigurationRequired;
    if (record.status != EfiDriverHealthStatusRepairRequired) continue;
    PrintControllerHealthMessages(record);
    repaired = true;
    if (record.Repair(ShowRepairProgress) && !needs_configuration) needs_configuration = NowNeedsConfiguration(record);
  }
  if (needs_configuration) ShowConfigurationForms();
  return repaired || needs_configuration;
}

struct ReconnectOutcome {
  bool reconnected = false;
  bool needs_reboot = false;
};

ReconnectOutcome RunReconnectPass() {
  ReconnectOutcome outcome;
  for (const DriverHealthRecord& record : CurrentRecords()) {
    PrintControllerHealthMessages(record);
    outcome.needs_reboot |= record.status == EfiDriverHealthStatusRebootRequired;
    if (record.status != EfiDriverHealthStatusReconnectRequired) continue;
    if (EFI_ERROR(BootServices().DisconnectController(record.controller, nullptr, nullptr))) {
      outcome.needs_reboot = true;
    } else {
      Ignore(BootServices().ConnectController(record.controller, nullptr, nullptr, true));
      outcome.reconnected = true;
    }
  }
  return outcome;
}

}  // namespace

void RunDriverHealthRepairs() {
  bool needs_reboot = false;
  for (size_t run = 0; run <= kMostRunsAfterReconnect; ++run) {
    for (size_t pass = 0; pass < kMostRepairPasses && RunRepairPass();) ++pass;
    const ReconnectOutcome outcome = RunReconnectPass();
    needs_reboot |= outcome.needs_reboot;
    if (!outcome.reconnected) break;
  }
  if (needs_reboot) RuntimeServices().ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, nullptr);
}

}  // namespace lumvo::boot
