// Makes memory reachable by devices in a confidential guest, whose ordinary memory the host cannot read.
#pragma once

#include "uefi/boot_services.h"

struct DmaRemapProtocol {
  static constexpr EFI_GUID kGuid = "4E939DE9-D948-4B0F-88ED-E6E1CE517C1E"_guid;
  static constexpr uint64_t kAnyAddress = 0x8000;  // An attribute of AllocateBuffer: above 4 GiB too.

  enum Operation : uint32_t { kDeviceWrites = 4, kCommonBuffer = 5 };

  uint64_t Revision;
  void* Reserved;
  EFI_STATUS (*Map)(DmaRemapProtocol* self, Operation operation, void* host_address, size_t* size,
                    EFI_PHYSICAL_ADDRESS* device_address, void** mapping);
  EFI_STATUS (*Unmap)(DmaRemapProtocol* self, void* mapping);
  EFI_STATUS (*AllocateBuffer)(DmaRemapProtocol* self, EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memory_type,
                               size_t pages, void** host_address, uint64_t attributes);
  EFI_STATUS (*FreeBuffer)(DmaRemapProtocol* self, size_t pages, void* host_address);
};
static_assert(sizeof(DmaRemapProtocol) == 48);
