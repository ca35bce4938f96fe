// CPU I/O 2: the processor's memory and port spaces, accessed at a chosen width.
#pragma once

#include "uefi/types.h"

// A Fifo access repeats one address; a Fill access repeats the buffer's first item. The PCI protocols use these too.
enum EFI_CPU_IO_PROTOCOL_WIDTH : uint32_t {
  EfiCpuIoWidthUint8,
  EfiCpuIoWidthUint16,
  EfiCpuIoWidthUint32,
  EfiCpuIoWidthUint64,
  EfiCpuIoWidthFifoUint8,
  EfiCpuIoWidthFifoUint16,
  EfiCpuIoWidthFifoUint32,
  EfiCpuIoWidthFifoUint64,
  EfiCpuIoWidthFillUint8,
  EfiCpuIoWidthFillUint16,
  EfiCpuIoWidthFillUint32,
  EfiCpuIoWidthFillUint64,
  EfiCpuIoWidthMaximum,
};

struct EFI_CPU_IO2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "AD61F191-AE5F-4C0E-B9FA-E869D288C64F"_guid;

  struct Access {
    EFI_STATUS (*Read)(EFI_CPU_IO2_PROTOCOL* self, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                       void* buffer);
    EFI_STATUS (*Write)(EFI_CPU_IO2_PROTOCOL* self, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                        const void* buffer);
  };

  Access Mem;
  Access Io;
};
static_assert(sizeof(EFI_CPU_IO2_PROTOCOL) == 32);
