// Chooses between the instruction and a call to the host.
#include "base/machine/msr.h"

#include "base/machine/guest.h"
#include "base/machine/processor.h"

namespace lumvo::inline base {
namespace {

// The x2APIC registers that the processor itself serves in a TDX guest.
constexpr uint32_t kTaskPriority = 0x808;
constexpr uint32_t kProcessorPriority = 0x80A;
constexpr uint32_t kEndOfInterrupt = 0x80B;
constexpr uint32_t kFirstInService = 0x810;
constexpr uint32_t kLastInterruptRequest = 0x827;

bool MsrNeedsTdvmcall(uint32_t index) {
  const bool virtualized = index == kTaskPriority || index == kProcessorPriority || index == kEndOfInterrupt ||
                           (index >= kFirstInService && index <= kLastInterruptRequest);
  return !virtualized && IsTdxGuestByCpuid();
}

uint64_t AskHost(TdvmcallFunction function, uint32_t index, uint64_t value = 0) {
  const auto answer = IssueTdvmcall(function, index, value);
  if (!answer) Ignore(IssueTdvmcall(TdvmcallFunction::kHalt));
  return answer.value_or(0);
}

}  // namespace

uint64_t ReadMsrTdxAware(uint32_t index) {
  return MsrNeedsTdvmcall(index) ? AskHost(TdvmcallFunction::kReadMsr, index) : ReadModelSpecificRegister(index);
}

void WriteMsrTdxAware(uint32_t index, uint64_t value) {
  if (!MsrNeedsTdvmcall(index)) return WriteModelSpecificRegister(index, value);
  AskHost(TdvmcallFunction::kWriteMsr, index, value);
}

}  // namespace lumvo::inline base
