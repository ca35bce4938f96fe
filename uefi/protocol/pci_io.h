// PCI I/O: one PCI function's registers, and DMA to and from it.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/protocol/cpu_io.h"

using EFI_PCI_IO_PROTOCOL_WIDTH = EFI_CPU_IO_PROTOCOL_WIDTH;
inline constexpr auto EfiPciIoWidthUint8 = EfiCpuIoWidthUint8;
inline constexpr auto EfiPciIoWidthUint16 = EfiCpuIoWidthUint16;
inline constexpr auto EfiPciIoWidthUint32 = EfiCpuIoWidthUint32;
inline constexpr auto EfiPciIoWidthUint64 = EfiCpuIoWidthUint64;

// In place of a BAR's index: the offset is an address.
inline constexpr uint8_t EFI_PCI_IO_PASS_THROUGH_BAR = 0xFF;

// Read and Write are the device's: it reads or writes the host's memory.
enum EFI_PCI_IO_PROTOCOL_OPERATION : uint32_t {
  EfiPciIoOperationBusMasterRead,
  EfiPciIoOperationBusMasterWrite,
  EfiPciIoOperationBusMasterCommonBuffer,
  EfiPciIoOperationMaximum,
};

enum EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION : uint32_t {
  EfiPciIoAttributeOperationGet,
  EfiPciIoAttributeOperationSet,
  EfiPciIoAttributeOperationEnable,
  EfiPciIoAttributeOperationDisable,
  EfiPciIoAttributeOperationSupported,
  EfiPciIoAttributeOperationMaximum,
};

inline constexpr uint64_t EFI_PCI_IO_ATTRIBUTE_IO = 0x0100;
inline constexpr uint64_t EFI_PCI_IO_ATTRIBUTE_MEMORY = 0x0200;
inline constexpr uint64_t EFI_PCI_IO_ATTRIBUTE_BUS_MASTER = 0x0400;
inline constexpr uint64_t EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE = 0x8000;
inline constexpr uint64_t EFI_PCI_DEVICE_ENABLE =
    EFI_PCI_IO_ATTRIBUTE_IO | EFI_PCI_IO_ATTRIBUTE_MEMORY | EFI_PCI_IO_ATTRIBUTE_BUS_MASTER;

struct EFI_PCI_IO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "4CF5B200-68B8-4CA5-9EEC-B23E3F50029A"_guid;

  using Self = EFI_PCI_IO_PROTOCOL;
  using Width = EFI_PCI_IO_PROTOCOL_WIDTH;
  using Poll = EFI_STATUS (*)(Self* self, Width width, uint8_t bar, uint64_t offset, uint64_t mask, uint64_t value,
                              uint64_t delay, uint64_t* result);
  struct Access {
    EFI_STATUS (*Read)(Self* self, Width width, uint8_t bar, uint64_t offset, size_t count, void* buffer);
    EFI_STATUS (*Write)(Self* self, Width width, uint8_t bar, uint64_t offset, size_t count, const void* buffer);
  };
  struct ConfigAccess {
    EFI_STATUS (*Read)(Self* self, Width width, uint32_t offset, size_t count, void* buffer);
    EFI_STATUS (*Write)(Self* self, Width width, uint32_t offset, size_t count, const void* buffer);
  };

  Poll PollMem;
  Poll PollIo;
  Access Mem;
  Access Io;
  ConfigAccess Pci;
  EFI_STATUS (*CopyMem)(Self* self, Width width, uint8_t destination_bar, uint64_t destination_offset,
                        uint8_t source_bar, uint64_t source_offset, size_t count);
  EFI_STATUS (*Map)(Self* self, EFI_PCI_IO_PROTOCOL_OPERATION operation, void* host_address, size_t* size,
                    EFI_PHYSICAL_ADDRESS* device_address, void** mapping);
  EFI_STATUS (*Unmap)(Self* self, void* mapping);
  EFI_STATUS (*AllocateBuffer)(Self* self, EFI_ALLOCATE_TYPE unused, EFI_MEMORY_TYPE type, size_t pages,
                               void** host_address, uint64_t attributes);
  EFI_STATUS (*FreeBuffer)(Self* self, size_t pages, void* host_address);
  EFI_STATUS (*Flush)(Self* self);
  EFI_STATUS (*GetLocation)(Self* self, size_t* segment, size_t* bus, size_t* device, size_t* function);
  EFI_STATUS (*Attributes)(Self* self, EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION operation, uint64_t attributes,
                           uint64_t* result);
  // An EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR and an end tag, in pool memory that the caller frees.
  EFI_STATUS (*GetBarAttributes)(Self* self, uint8_t bar, uint64_t* supported, void** resources);
  EFI_STATUS (*SetBarAttributes)(Self* self, uint64_t attributes, uint8_t bar, uint64_t* offset, uint64_t* length);
  uint64_t RomSize;
  void* RomImage;
};
static_assert(sizeof(EFI_PCI_IO_PROTOCOL) == 160);
