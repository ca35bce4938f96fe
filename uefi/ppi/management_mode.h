// Reaching the memory and the handlers of management mode from the PEI phase.
#pragma once

#include "uefi/pi/pei_services.h"

// Describes the memory regions of management mode, opens, closes and locks them by index, and
// passes messages to the handlers inside.
struct EFI_SMRAM_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  EFI_PHYSICAL_ADDRESS CpuStart;
  uint64_t PhysicalSize;
  uint64_t RegionState;
};
static_assert(sizeof(EFI_SMRAM_DESCRIPTOR) == 32);

struct EFI_PEI_MM_ACCESS_PPI {
  static constexpr EFI_GUID kGuid = "268F33A9-CCCD-48BE-8817-86053AC32ED6"_guid;
  using RegionService = EFI_STATUS (*)(const EFI_PEI_SERVICES** services, const EFI_PEI_MM_ACCESS_PPI* self,
                                       size_t region);

  RegionService Open;
  RegionService Close;
  RegionService Lock;
  // The map size is in bytes and goes both ways: two regions need 64, and too small a buffer gets
  // the needed size back.
  EFI_STATUS (*GetCapabilities)(const EFI_PEI_SERVICES** services, const EFI_PEI_MM_ACCESS_PPI* self, size_t* map_size,
                                EFI_SMRAM_DESCRIPTOR* map);
  BOOLEAN LockState;
  BOOLEAN OpenState;
};

// The message follows.
struct EFI_MM_COMMUNICATE_HEADER {
  EFI_GUID HeaderGuid;
  // Leaves out this header: a message of 8 bytes makes a buffer of 32.
  size_t MessageLength;
};
static_assert(sizeof(EFI_MM_COMMUNICATE_HEADER) == 24);

struct EFI_PEI_MM_COMMUNICATION_PPI {
  static constexpr EFI_GUID kGuid = "AE933E1C-CC47-4E38-8F0E-E2F61D2605DF"_guid;

  EFI_STATUS (*Communicate)(const EFI_PEI_MM_COMMUNICATION_PPI* self, void* buffer, size_t* size);
};
