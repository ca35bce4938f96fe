// The PEI multiprocessor services without their first argument, and with a call that includes the boot processor.
#pragma once

#include "uefi/ppi/mp_services.h"

struct MpServicesExtendedPpi {
  static constexpr EFI_GUID kGuid = "5CB9CB3D-31A4-480C-9498-29D269BACFBA"_guid;
  using Self = const MpServicesExtendedPpi*;

  EFI_STATUS (*GetNumberOfProcessors)(Self self, size_t* count, size_t* enabled_count);
  EFI_STATUS (*GetProcessorInfo)(Self self, size_t processor, EFI_PROCESSOR_INFORMATION* info);
  EFI_STATUS (*StartupAllAPs)(Self self, EFI_AP_PROCEDURE procedure, BOOLEAN single_thread, size_t timeout,
                              void* argument);
  EFI_STATUS (*StartupThisAP)(Self self, EFI_AP_PROCEDURE procedure, size_t processor, size_t timeout, void* argument);
  EFI_STATUS (*SwitchBSP)(Self self, size_t processor, BOOLEAN enable_old);
  EFI_STATUS (*EnableDisableAP)(Self self, size_t processor, BOOLEAN enable, const uint32_t* health);
  EFI_STATUS (*WhoAmI)(Self self, size_t* processor);
  EFI_STATUS (*RunOnAllCpus)(Self self, EFI_AP_PROCEDURE procedure, size_t timeout, void* argument);
};
static_assert(sizeof(MpServicesExtendedPpi) == 64);
