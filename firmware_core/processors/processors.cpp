// Nothing changes the MTRRs after the PEI phase, so one copy at the first ready-to-boot holds for every boot option.
// The pages below 1 MiB are needed only until the processors are sent INIT, so they go back to free memory at once.
#include "firmware_core/processors/processors.h"

#include "base/machine/guest.h"
#include "base/memory/pages.h"
#include "base/services/event.h"
#include "firmware_core/processors/mtrr_copy.h"
#include "pcd/client.h"

namespace lumvo::firmware_core::processors {
namespace {

constexpr uint64_t kLookInterval = 10;  // Microseconds.
constexpr size_t kMostLooks = 10000;    // 100 ms: each has some hundred instructions to run.

Result<void> CopyMtrrs(uint32_t others) {
  const Pages pages = TRY(Pages::Allocate(kStartupPagesSize, EfiBootServicesCode, kRealModeEnd - 1));
  TRY(PrepareStartupPages(pages.View(), StartupCode(), pei::ReadMtrrSnapshot()));
  return StartOtherProcessors(pages.View(), others, [] { Ignore(BootServices().Stall(kLookInterval)); }, kMostLooks);
}

void OnReadyToBoot(EFI_EVENT event, void* /*context*/) {
  Ignore(BootServices().CloseEvent(event));
  Ignore(CopyMtrrs(pcd::ReadPcd(kPcdBootCpuCount) - 1));
}

}  // namespace

// A confidential guest's processors start through its host, and an unknown count gives nothing to wait for.
Result<void> InstallMtrrCopy(EFI_HANDLE /*image*/) {
  if (pcd::ReadPcd(kPcdBootCpuCount) <= 1 || !pei::MtrrsAvailable() || IsSevEsGuest() || IsTdxGuest()) return {};
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_READY_TO_BOOT, TPL_CALLBACK, {OnReadyToBoot})).Release();
  return {};
}

}  // namespace lumvo::firmware_core::processors
