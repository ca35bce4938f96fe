// Calls the management-mode PPIs, and fills in the way back from the resume code.
#include "pei/s3/management_mode.h"

#include "base/machine/local_apic.h"
#include "base/memory/byte_reader.h"
#include "pei/lib/hobs.h"
#include "pei/s3/save_store.h"
#include "pei/s3/stacks.h"
#include "uefi/ppi/management_mode.h"

namespace lumvo::pei::s3 {
namespace {

using Access = EFI_PEI_MM_ACCESS_PPI;

// A service fails for the first region that does not exist.
void CallForAllRegions(Access::RegionService Access::* service) {
  const Access* access = CallLocatePpi<Access>();
  if (access == nullptr) return;
  for (size_t region = 0; !EFI_ERROR((access->*service)(FetchPeiServices(), access, region));) ++region;
}

}  // namespace

bool HasManagementMode() { return FindGuidHob(S3ResumeAnchorGuid) != nullptr; }

Result<void> ResumeManagementMode(hardware::StackEntry next, uint64_t next_stack, S3WakeContext& context,
                                  BootScriptExecutorRecord& executor) {
  const auto descriptor = TRY(ReadAt<EFI_SMRAM_DESCRIPTOR>(HobData(*FindGuidHob(S3ResumeAnchorGuid)), 0));
  CallForAllRegions(&Access::Open);
  MmResumeRecord& record = *TRY(RecordInLowRam<MmResumeRecord>(descriptor.CpuStart));
  record.ReturnCodeSelector = hardware::ReadCodeSelector();
  record.ReturnEntry = reinterpret_cast<uintptr_t>(next);
  record.ReturnContext1 = AddressOf(&context);
  record.ReturnContext2 = AddressOf(&executor);
  record.ReturnStackPointer = next_stack;
  if (record.Signature != MmResumeRecord::kSignature) return {};
  CallOnStack(record.EntryPoint, &context, nullptr, record.StackBase + record.StackSize);
}

void FinishManagementMode() {
  SendSmiToOtherProcessors();
  SendSmiToThisProcessor();
  CallForAllRegions(&Access::Close);
  CallForAllRegions(&Access::Lock);
  Ignore(InstallMarkerPpi<S3MmResumeMarkerPpi>());
  SignalMmHandler(S3MmResumeMarkerPpi::kGuid);
}

void SignalMmHandler(const EFI_GUID& handler) {
  const auto* communication = CallLocatePpi<EFI_PEI_MM_COMMUNICATION_PPI>();
  if (communication == nullptr) return;
  EFI_MM_COMMUNICATE_HEADER message{handler, 0};
  size_t size = sizeof(message);
  Ignore(communication->Communicate(communication, &message, &size));
}

}  // namespace lumvo::pei::s3
