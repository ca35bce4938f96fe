// The share of management mode in a resume, on a machine that has it.
#pragma once

#include "base/machine/hardware.h"
#include "base/result/result.h"
#include "uefi/lumvo/resume.h"

namespace lumvo::pei::s3 {

bool HasManagementMode();

// Opens its memory and runs its resume code, which goes on at `next` with the two records. This returns when there is
// no such code for long mode, and fails when the way to it leads out of RAM.
Result<void> ResumeManagementMode(hardware::StackEntry next, uint64_t next_stack, S3WakeContext& context,
                                  BootScriptExecutorRecord& executor);

// Has every processor enter it once, and locks its memory.
void FinishManagementMode();

// An empty message to the handler of that name, if there is a way to send one.
void SignalMmHandler(const EFI_GUID& handler);

}  // namespace lumvo::pei::s3
