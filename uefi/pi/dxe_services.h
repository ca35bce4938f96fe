// The DXE services table, found among the configuration tables.
#pragma once

#include "uefi/types.h"

// Lays out the table through which the DXE core offers its services, so the order and size of the
// members decide which function a call reaches. A caller finds the table by kGuid, can check it by
// the signature and revision in Hdr, then calls through the typed pointers.
inline constexpr uint64_t DXE_SERVICES_SIGNATURE = "DXE_SERV"_signature;
inline constexpr uint32_t DXE_SERVICES_REVISION = 1 << 16 | 70;

enum EFI_GCD_MEMORY_TYPE : uint32_t {
  EfiGcdMemoryTypeNonExistent,
  EfiGcdMemoryTypeReserved,
  EfiGcdMemoryTypeSystemMemory,
  EfiGcdMemoryTypeMemoryMappedIo,
  EfiGcdMemoryTypePersistent,
  EfiGcdMemoryTypeMoreReliable,
  EfiGcdMemoryTypeUnaccepted,
};

struct EFI_GCD_MEMORY_SPACE_DESCRIPTOR {
  EFI_PHYSICAL_ADDRESS BaseAddress;
  uint64_t Length;
  uint64_t Capabilities;
  uint64_t Attributes;
  // Four bytes of padding follow, because the handles need 8-byte alignment: 32 + 8 + 16 gives the
  // 56 asserted below.
  EFI_GCD_MEMORY_TYPE GcdMemoryType;
  EFI_HANDLE ImageHandle;
  EFI_HANDLE DeviceHandle;
};
static_assert(sizeof(EFI_GCD_MEMORY_SPACE_DESCRIPTOR) == 56);

struct EFI_DXE_SERVICES {
  static constexpr EFI_GUID kGuid = "05AD34BA-6F02-4214-952E-4DA0398E2BB9"_guid;

  // A member that nothing here calls, so its parameters are left out.
  using Uncalled = EFI_STATUS (*)();

  EFI_TABLE_HEADER Hdr;
  Uncalled AddMemorySpace;
  Uncalled AllocateMemorySpace;
  Uncalled FreeMemorySpace;
  Uncalled RemoveMemorySpace;
  EFI_STATUS (*GetMemorySpaceDescriptor)(EFI_PHYSICAL_ADDRESS address, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor);
  Uncalled SetMemorySpaceAttributes;
  Uncalled GetMemorySpaceMap;
  Uncalled AddIoSpace;
  Uncalled AllocateIoSpace;
  Uncalled FreeIoSpace;
  Uncalled RemoveIoSpace;
  Uncalled GetIoSpaceDescriptor;
  Uncalled GetIoSpaceMap;
  // Lies at offset 128, after 24 bytes of Hdr and 13 pointers. Dropping an Uncalled member above
  // would make this call reach another service.
  EFI_STATUS (*Dispatch)();
  Uncalled Schedule;
  Uncalled Trust;
  Uncalled ProcessFirmwareVolume;
  Uncalled SetMemorySpaceCapabilities;
};
static_assert(sizeof(EFI_DXE_SERVICES) == 168);
