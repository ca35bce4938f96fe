// PCI root bridge I/O: the memory, port and configuration spaces behind one root bridge, and DMA through it.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/protocol/cpu_io.h"

using EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH = EFI_CPU_IO_PROTOCOL_WIDTH;
inline constexpr auto EfiPciWidthUint8 = EfiCpuIoWidthUint8;
inline constexpr auto EfiPciWidthUint16 = EfiCpuIoWidthUint16;
inline constexpr auto EfiPciWidthUint32 = EfiCpuIoWidthUint32;
inline constexpr auto EfiPciWidthUint64 = EfiCpuIoWidthUint64;

enum EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION : uint32_t {
  EfiPciOperationBusMasterRead,
  EfiPciOperationBusMasterWrite,
  EfiPciOperationBusMasterCommonBuffer,
  EfiPciOperationBusMasterRead64,
  EfiPciOperationBusMasterWrite64,
  EfiPciOperationBusMasterCommonBuffer64,
  EfiPciOperationMaximum,
};

inline constexpr uint64_t EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE = 0x0080;
inline constexpr uint64_t EFI_PCI_ATTRIBUTE_MEMORY_CACHED = 0x0800;
inline constexpr uint64_t EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE = 0x8000;

// An address for the Pci member. An offset of 256 or more stands in the upper half.
constexpr uint64_t EFI_PCI_ADDRESS(uint8_t bus, uint8_t device, uint8_t function, uint32_t offset) {
  return uint64_t{bus} << 24 | uint64_t{device} << 16 | uint64_t{function} << 8 |
         (offset <= UINT8_MAX ? offset : uint64_t{offset} << 32);
}

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS {
  uint8_t Register;
  uint8_t Function;
  uint8_t Device;
  uint8_t Bus;
  uint32_t ExtendedRegister;  // When not 0, it replaces Register.
};
static_assert(sizeof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS) == 8);

struct EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "2F707EBB-4A1A-11D4-9A38-0090273FC14D"_guid;

  using Self = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;
  using Width = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH;
  using Poll = EFI_STATUS (*)(Self* self, Width width, uint64_t address, uint64_t mask, uint64_t value, uint64_t delay,
                              uint64_t* result);
  struct Access {
    EFI_STATUS (*Read)(Self* self, Width width, uint64_t address, size_t count, void* buffer);
    EFI_STATUS (*Write)(Self* self, Width width, uint64_t address, size_t count, const void* buffer);
  };

  EFI_HANDLE ParentHandle;
  Poll PollMem;
  Poll PollIo;
  Access Mem;
  Access Io;
  Access Pci;
  EFI_STATUS (*CopyMem)(Self* self, Width width, uint64_t destination, uint64_t source, size_t count);
  EFI_STATUS (*Map)(Self* self, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION operation, void* host_address, size_t* size,
                    EFI_PHYSICAL_ADDRESS* device_address, void** mapping);
  EFI_STATUS (*Unmap)(Self* self, void* mapping);
  EFI_STATUS (*AllocateBuffer)(Self* self, EFI_ALLOCATE_TYPE unused, EFI_MEMORY_TYPE type, size_t pages,
                               void** host_address, uint64_t attributes);
  EFI_STATUS (*FreeBuffer)(Self* self, size_t pages, void* host_address);
  EFI_STATUS (*Flush)(Self* self);
  EFI_STATUS (*GetAttributes)(Self* self, uint64_t* supported, uint64_t* attributes);
  EFI_STATUS (*SetAttributes)(Self* self, uint64_t attributes, uint64_t* resource_base, uint64_t* resource_length);
  // EFI_ACPI_ADDRESS_SPACE_DESCRIPTORs and an end tag, which stay the bridge's.
  EFI_STATUS (*Configuration)(Self* self, void** resources);
  uint32_t SegmentNumber;
};
static_assert(sizeof(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL) == 152);
