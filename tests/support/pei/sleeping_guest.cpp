// Plays the resume owner and the executor.
#include "tests/support/pei/sleeping_guest.h"

#include "pei/lib/hobs.h"
#include "uefi/lumvo/platform_state.h"
#include "uefi/ppi/s3_resume.h"

namespace lumvo::tests {
namespace {

// Sets up saved resume state in guest RAM, then stands in for the code that the firmware hands
// over to. Resume calls the PPI, the firmware asks for a new stack, and CallOnNewStack plays the
// executor and enters the return entry. The run ends by an exception, which carries the waking
// vector if the guest woke.
void WakeInRealMode(uint64_t vector, uint64_t /*zero*/) { throw Woken{16, vector}; }

}  // namespace

SleepingGuest::SleepingGuest(uint64_t encryption_mask) : FakeQemu(encryption_mask) {
  core.SkipBringUp();
  core.boot_mode = BOOT_ON_S3_RESUME;
  pei::AddGuidHobCopy(PlatformStateHob{.RamBelow4G = kRamEnd});
  // The home of the context, which entry 1 of the store names too, while its saved copy lies at
  // 0x1000100.
  anchor = 0x1001000;
  context = {.Facs = AddressOf(&facs), .PageTables = kPageTables, .StackBase = kStack, .StackSize = 0x1000};
  executor = {kExecutor};
  facs = {.Signature = "FACS"_signature, .FirmwareWakingVector = 0x9A000};
  store.Entries[0] = {S3ResumeAnchorGuid, 0, AddressOf(&anchor), sizeof(anchor), 0};
  store.Entries[1] = {S3WakeContext::kGuid, anchor, AddressOf(&context), sizeof(context), 1};
  store.Entries[2] = {BootScriptExecutorRecord::kGuid, 0, AddressOf(&executor), sizeof(executor), 0};
  store.Entries[3] = {BootScriptContextGuid, 0x1002000, 0x1002000, 16, 1};
}

void SleepingGuest::Resume() {
  const auto* resume = pei::CallLocatePpi<EFI_PEI_S3_RESUME2_PPI>();
  Ignore(resume->S3RestoreConfig2(resume));
}

void SleepingGuest::CallOnNewStack(hardware::StackEntry entry, void* first, void* second) {
  if (reinterpret_cast<uintptr_t>(entry) != kExecutor) return other_code(reinterpret_cast<uintptr_t>(entry));
  auto& handoff = *static_cast<BootScriptHandoff*>(second);
  handoff.ReturnStatus = script_status;
  handoff.RealModeWakingRoutine = reinterpret_cast<uintptr_t>(WakeInRealMode);
  // The executor comes back with no IDT, so the code after it cannot count on the one loaded
  // before.
  idt = {};
  reinterpret_cast<hardware::StackEntry>(handoff.ReturnEntry)(first, second);
}

}  // namespace lumvo::tests
