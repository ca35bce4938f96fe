// Lays out the memory of a resume, and lists it in the save store.
#include "firmware_core/resume/owner.h"

#include <array>

#include "base/memory/pages.h"
#include "base/services/event.h"
#include "firmware_core/resume/script.h"
#include "firmware_core/tables/acpi/acpi.h"
#include "pcd/client.h"
#include "uefi/industry/acpi.h"
#include "uefi/lumvo/fixed_areas.h"
#include "uefi/lumvo/resume.h"

namespace lumvo::firmware_core::resume {

// In executor.S.
extern "C" const uint8_t kExecutorStart[], kExecutorEnd[];

namespace {

using Page = std::array<uint8_t, EFI_PAGE_SIZE>;

struct Context {
  S3WakeContext wake;
  EFI_PHYSICAL_ADDRESS script;
};

// The script follows, and then a copy, from which it is restored each time.
struct ResumeMemory {
  std::array<Page, 6> page_tables;  // For 4 GiB: QEMU's FACS offers no 64-bit wake.
  std::array<Page, 2> stack;
  Page executor;
  Context context;
  EFI_PHYSICAL_ADDRESS anchor;
  BootScriptExecutorRecord executor_record;
};

// What executor.S takes for granted.
static_assert(offsetof(Context, script) == 0x28);
static_assert(offsetof(BootScriptHandoff, ReturnStatus) == 0x02 && offsetof(BootScriptHandoff, ReturnEntry) == 0x0A);
static_assert(offsetof(BootScriptHandoff, ReturnStackPointer) == 0x12);
static_assert(offsetof(BootScriptHandoff, RealModeWakingRoutine) == 0x1A);

constinit Pages resume_pages;

ResumeSaveEntry Entry(const EFI_GUID& name, Bytes home, Bytes copy) {
  return {name, AddressOf(home.data()), AddressOf(copy.data()), static_cast<uint32_t>(home.size()),
          ResumeSaveEntry::kRestoreInPlace};
}

// For what nothing changes, and so is its own copy.
ResumeSaveEntry Entry(const EFI_GUID& name, Bytes home) { return Entry(name, home, home); }

void Fill(ResumeMemory& memory, Bytes script) {
  MemoryMove(memory.executor, Bytes(kExecutorStart, kExecutorEnd));
  memory.context = {{.Facs = tables::acpi::FindTable(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE::kSignature),
                     .PageTables = AddressOf(&memory.page_tables),
                     .StackBase = AddressOf(&memory.stack),
                     .StackSize = sizeof(memory.stack)},
                    AddressOf(script.data())};
  memory.anchor = AddressOf(&memory.context);
  memory.executor_record = {AddressOf(&memory.executor)};
}

// After a failure the store is empty, and a resume stops with an error.
Result<void> SaveForResume() {
  auto& store = *PointerAt<ResumeSaveStore>(kResumeSaveStoreArea.base);
  MemoryZero(MutableBytesOf(store.Entries));
  resume_pages =
      Pages();  // Freed first, so that the same boot gives the same memory map however many attempts it took.

  const Script recorded = TRY(Script::Record());
  resume_pages = TRY(Pages::Allocate(sizeof(ResumeMemory) + 2 * recorded.Size(), EfiACPIMemoryNVS, UINT32_MAX));
  MemoryZero(resume_pages.View());
  auto& memory = *PointerAt<ResumeMemory>(resume_pages.Address());
  const MutableBytes script = resume_pages.View().subspan(sizeof(memory), recorded.Size());
  const MutableBytes script_copy = resume_pages.View().last(recorded.Size());
  recorded.WriteTo(script);
  MemoryMove(script_copy, script);
  Fill(memory, script);

  const ResumeSaveEntry entries[] = {Entry(S3ResumeAnchorGuid, BytesOf(memory.anchor)),
                                     Entry(S3WakeContext::kGuid, BytesOf(memory.context)),
                                     Entry(BootScriptExecutorRecord::kGuid, BytesOf(memory.executor_record)),
                                     Entry(BootScriptContextGuid, script, script_copy)};
  MemoryMove(MutableBytesOf(store.Entries), BytesOf(entries));
  return {};
}

void OnReadyToBoot() { Ignore(SaveForResume()); }

}  // namespace

Result<void> InstallResumeOwner(EFI_HANDLE /*image*/) {
  if (!pcd::ReadPcd(kPcdS3Supported)) return {};
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_READY_TO_BOOT, TPL_CALLBACK, Notify::Of<OnReadyToBoot>())).Release();
  return {};
}

}  // namespace lumvo::firmware_core::resume
