// The order of the steps.
#include "pei/cpu/processor_setup.h"

#include "base/machine/chipset.h"
#include "base/machine/exceptions.h"
#include "base/machine/local_apic.h"
#include "pei/cpu/mp_services.h"
#include "pei/cpu/page_holes.h"
#include "pei/cpu/self_test.h"
#include "pei/lib/guest_exceptions.h"
#include "pei/lib/services.h"
#include "uefi/ppi/markers.h"

namespace lumvo::pei::cpu {
namespace {

// Pages, not pool: an emulator is slow to write a page that also holds code, and the pool lies among the HOBs.
Result<void> SetUpExceptions() {
  const EFI_PHYSICAL_ADDRESS memory = CallAllocatePages(EfiBootServicesCode, PagesFor(sizeof(ExceptionHandlerData)));
  if (memory == 0) return EFI_OUT_OF_RESOURCES;
  auto& data = *new (PointerAt(memory)) ExceptionHandlerData;
  data.external[kVmmCommunicationVector] = HandleVmmCommunication;
  data.external[kVirtualizationVector] = HandleVirtualizationException;
  const auto* handoff = CallLocatePpi<EFI_PEI_VECTOR_HANDOFF_INFO_PPI>();
  return InstallExceptionHandlers(data, handoff == nullptr ? nullptr : handoff->Info);
}

EFI_STATUS SetUpProcessor() {
  TRY(SetUpExceptions());
  ProgramVirtualWire();
  PublishSelfTestResult();
  return InstallMpServices();
}

EFI_STATUS OnPermanentMemoryInstalled(const EFI_PEI_SERVICES**, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  PrepareTablesForPageHoles();
  const EFI_STATUS status = SetUpProcessor();
  MakePageHoles();
  return status;
}

}  // namespace

EFI_STATUS ProcessorSetupEntry() {
  static constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotify{kLastCallback, &EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI::kGuid,
                                                     OnPermanentMemoryInstalled};
  EnablePmIoBlock();
  return CallNotifyPpi(&kNotify);
}

}  // namespace lumvo::pei::cpu
