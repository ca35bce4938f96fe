// A machine that is about to resume, with a sound save store and an executor that does as it should.
#pragma once

#include <functional>

#include "tests/support/pei/fake_pei.h"
#include "tests/support/pei/fake_qemu.h"
#include "uefi/industry/acpi.h"
#include "uefi/lumvo/resume.h"

namespace lumvo::tests {

// Thrown where the operating system would go on.
struct Woken {
  unsigned bits;
  uint64_t vector;
};

class SleepingGuest : public FakeQemu {
 public:
  static constexpr uint64_t kRamEnd = 512 * kMiB;
  static constexpr uint64_t kExecutor = 0x2000000, kStack = 0x2010000, kPageTables = 0x3000000;

  explicit SleepingGuest(uint64_t encryption_mask = 0);

  // Runs S3WakePeim, which must have had its entry called, until it throws Woken or MachineStopped.
  static void Resume();
  // A waking vector for long mode.
  static void WakeInLongMode() { throw Woken{64, 0}; }

  void CallOnNewStack(hardware::StackEntry entry, void* first, void* second) override;
  void CallInProtectedMode(uint32_t entry) override { throw Woken{32, entry}; }

  FakePei core;
  ResumeSaveStore& store = *PointerAt<ResumeSaveStore>(kResumeSaveStoreArea.base);
  // The saved copies. The context's home is another place.
  uint64_t& anchor = *PointerAt<uint64_t>(0x1000000);
  S3WakeContext& context = *PointerAt<S3WakeContext>(0x1000100);
  BootScriptExecutorRecord& executor = *PointerAt<BootScriptExecutorRecord>(0x1000200);
  EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE& facs = *PointerAt<EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE>(0x1000300);

  uint64_t script_status = 0;
  // What runs at any other address than the executor's.
  std::function<void(uint64_t entry)> other_code = [](uint64_t) { throw MachineStopped(); };
};

}  // namespace lumvo::tests
