// The way of a resume: S3RestoreConfig2, management mode if there is any, EnterBootScriptExecutor, the executor,
// JumpToWakingVector, the operating system. Read it from the bottom up.
#include "pei/s3/resume.h"

#include "base/machine/chipset.h"
#include "base/machine/interrupts.h"
#include "base/machine/processor.h"
#include "pei/lib/fatal.h"
#include "pei/lib/services.h"
#include "pei/s3/management_mode.h"
#include "pei/s3/save_store.h"
#include "pei/s3/stacks.h"
#include "pei/s3/waking_vector.h"
#include "uefi/ppi/markers.h"
#include "uefi/ppi/s3_resume.h"

namespace lumvo::pei::s3 {
namespace {

constexpr EFI_GUID kCallerGuid = "89E549B0-7CFE-449D-9BA3-10D8B2312D71"_guid;

constexpr uint16_t kCode32Selector = 0x10;
constexpr uint16_t kDataSelector = 0x18;

// Each is marked accessed already, so the processor never writes here.
constexpr uint64_t kDescriptors[] = {
    0,
    0,
    0x00CF9B000000FFFF,  // 0x10: flat 32-bit code
    0x00CF93000000FFFF,  // 0x18: flat 32-bit data
    0,
    0x008F9B000000FFFF,  // 0x28: 16-bit code
    0x008F93000000FFFF,  // 0x30: 16-bit data
    0x00AF9B000000FFFF,  // 0x38: 64-bit code
    0,
};

// Not in a frame: it has to outlast the change of stacks.
constinit BootScriptExecutorRecord saved_executor{};

void Report(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE operation) {
  CallReportStatusCode(type, EFI_SOFTWARE_PEI_MODULE | operation, &kCallerGuid);
}

[[noreturn]] void GiveUp(EFI_STATUS_CODE_VALUE error) {
  Report(EFI_ERROR_CODE | EFI_ERROR_MAJOR, error);
  StopMachine();
}

// In the form in which another stack calls it.
template <auto kStep, class Record>
void EntryOf(void* context, void* record) {
  kStep(*static_cast<S3WakeContext*>(context), *static_cast<Record*>(record));
}

// Returns only if the operating system does.
void Wake(const WakingVector& vector, const BootScriptHandoff& handoff) {
  switch (vector.mode) {
    case WakeMode::kLong: return reinterpret_cast<void (*)()>(vector.address)();
    case WakeMode::kProtected: hardware::CallInProtectedMode(static_cast<uint32_t>(vector.address), kCode32Selector);
    case WakeMode::kReal:
      if (handoff.RealModeWakingRoutine == 0) return;
      return reinterpret_cast<void (*)(uint64_t, uint64_t)>(handoff.RealModeWakingRoutine)(vector.address, 0);
  }
}

[[noreturn]] void JumpToWakingVector(const S3WakeContext& context, const BootScriptHandoff& handoff) {
  hardware::WriteIdtRegister({handoff.IdtLimit, handoff.IdtBase});  // The PEI services are found through it.
  if (handoff.ReturnStatus != 0) Report(EFI_ERROR_CODE | EFI_ERROR_MINOR, EFI_SW_PEI_EC_S3_BOOT_SCRIPT_ERROR);
  Ignore(InstallMarkerPpi<BootScriptDonePpi>());
  if (const auto vector = FindWakingVector(context)) {
    Ignore(InstallMarkerPpi<EFI_PEI_END_OF_PEI_PHASE_PPI>());
    SignalMmHandler(EndOfS3ResumeGuid);
    Report(EFI_PROGRESS_CODE, EFI_SW_PEI_PC_OS_WAKE);
    Wake(*vector, handoff);
  }
  GiveUp(EFI_SW_PEI_EC_S3_OS_WAKE_ERROR);
}

// The code segment stays: the reset code's has the selector of ours.
void LoadOwnDescriptors() {
  const MaskedInterrupts masked;
  hardware::WriteGdtRegister({sizeof(kDescriptors) - 1, AddressOf(kDescriptors)});
  hardware::LoadDataSegments(kDataSelector);
}

[[noreturn]] void EnterBootScriptExecutor(S3WakeContext& context, const BootScriptExecutorRecord& executor) {
  if (HasManagementMode()) FinishManagementMode();
  WriteCr3(context.PageTables);
  LoadOwnDescriptors();
  const hardware::DescriptorTable idt = hardware::ReadIdtRegister();
  const auto handoff = NewInPool<BootScriptHandoff>(
      BootScriptHandoff{.ReturnCodeSelector = kCode32Selector,
                        .ReturnEntry = reinterpret_cast<uintptr_t>(EntryOf<JumpToWakingVector, BootScriptHandoff>),
                        .ReturnStackPointer = StackInThisFrame(),
                        .IdtLimit = idt.limit,
                        .IdtBase = idt.base});
  if (!handoff) GiveUp(EFI_SW_PEI_EC_S3_RESUME_FAILED);
  Report(EFI_PROGRESS_CODE, EFI_SW_PEI_PC_S3_BOOT_SCRIPT);
  CallOnStack(executor.EntryPoint, &context, *handoff, context.StackBase + context.StackSize);
}

template <PlainData T>
Result<T> RestoreSavedValue(const EFI_GUID& name) {
  T value;
  size_t size = sizeof(value);
  TRY(RestoreSavedRegion(name, &value, size));
  if (size != sizeof(value)) return EFI_VOLUME_CORRUPTED;
  return value;
}

Result<S3WakeContext*> RestoreSavedState() {
  const auto anchor = TRY(RestoreSavedValue<EFI_PHYSICAL_ADDRESS>(S3ResumeAnchorGuid));
  const MutableBytes region = TRY(RestoreSavedRegion(S3WakeContext::kGuid));
  saved_executor = TRY(RestoreSavedValue<BootScriptExecutorRecord>(BootScriptExecutorRecord::kGuid));
  TRY(RestoreSavedRegion(BootScriptContextGuid));
  TRY(RestoreRegionsInPlace());

  TRY(Slice(region, anchor - AddressOf(region.data()), sizeof(S3WakeContext)));
  auto* context = PointerAt<S3WakeContext>(anchor);
  if (TRY(LowRamAt(context->StackBase, context->StackSize)).empty()) return EFI_VOLUME_CORRUPTED;
  TRY(LowRamAt(saved_executor.EntryPoint, 1));
  return context;
}

// Returns only to say why it cannot.
Result<void> Resume() {
  S3WakeContext& context = *TRY(RestoreSavedState());
  TRY(BuildWakePageTables(context));
  if (HasManagementMode()) {
    TRY(ResumeManagementMode(EntryOf<EnterBootScriptExecutor, BootScriptExecutorRecord>, StackInThisFrame(), context,
                             saved_executor));
  }
  EnterBootScriptExecutor(context, saved_executor);
}

EFI_STATUS S3RestoreConfig2(const EFI_PEI_S3_RESUME2_PPI* /*self*/) {
  Ignore(Resume());
  GiveUp(EFI_SW_PEI_EC_S3_OS_WAKE_ERROR);
}

constexpr EFI_PEI_S3_RESUME2_PPI kResumePpi{S3RestoreConfig2};
constexpr EFI_PEI_PPI_DESCRIPTOR kDescriptor{kLastPpi, &EFI_PEI_S3_RESUME2_PPI::kGuid, &kResumePpi};

}  // namespace

EFI_STATUS S3WakeEntry() {
  EnablePmIoBlock();
  PrepareSaveStore();
  return CallInstallPpi(&kDescriptor);
}

}  // namespace lumvo::pei::s3
