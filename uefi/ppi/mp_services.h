// Running code on the machine's processors in the PEI phase.
#pragma once

#include "uefi/pi/pei_services.h"

// Lets a PEI module count the processors, query them and run a procedure on the others. Processors
// are named by numbers from 0 up to the count, as WhoAmI returns for the caller. The status bits
// combine: 0x7 is a healthy, enabled boot processor and 0x6 such an application processor.
inline constexpr uint32_t PROCESSOR_AS_BSP_BIT = 0x1;
inline constexpr uint32_t PROCESSOR_ENABLED_BIT = 0x2;
inline constexpr uint32_t PROCESSOR_HEALTH_STATUS_BIT = 0x4;

using EFI_AP_PROCEDURE = void (*)(void* argument);

struct EFI_CPU_PHYSICAL_LOCATION {
  uint32_t Package;
  uint32_t Core;
  uint32_t Thread;
};

// Without the extended information, which is written only on request.
struct EFI_PROCESSOR_INFORMATION {
  uint64_t ProcessorId;
  uint32_t StatusFlag;
  EFI_CPU_PHYSICAL_LOCATION Location;
};
static_assert(sizeof(EFI_PROCESSOR_INFORMATION) == 24);

struct EFI_PEI_MP_SERVICES_PPI {
  static constexpr EFI_GUID kGuid = "EE16160A-E8BE-47A6-820A-C6900DB0250A"_guid;
  using Services = const EFI_PEI_SERVICES**;
  using Self = const EFI_PEI_MP_SERVICES_PPI*;

  EFI_STATUS (*GetNumberOfProcessors)(Services services, Self self, size_t* count, size_t* enabled_count);
  EFI_STATUS (*GetProcessorInfo)(Services services, Self self, size_t processor, EFI_PROCESSOR_INFORMATION* info);
  // Every processor gets the same argument, so the procedure must guard what it writes there
  // unless single_thread makes them run in turn. The timeout is in microseconds, and 0 waits
  // without limit.
  EFI_STATUS (*StartupAllAPs)(Services services, Self self, EFI_AP_PROCEDURE procedure, BOOLEAN single_thread,
                              size_t timeout, void* argument);
  EFI_STATUS (*StartupThisAP)(Services services, Self self, EFI_AP_PROCEDURE procedure, size_t processor,
                              size_t timeout, void* argument);
  EFI_STATUS (*SwitchBSP)(Services services, Self self, size_t processor, BOOLEAN enable_old);
  // A null health pointer leaves the health status as it is.
  EFI_STATUS (*EnableDisableAP)(Services services, Self self, size_t processor, BOOLEAN enable, const uint32_t* health);
  EFI_STATUS (*WhoAmI)(Services services, Self self, size_t* processor);
};
static_assert(sizeof(EFI_PEI_MP_SERVICES_PPI) == 56);
