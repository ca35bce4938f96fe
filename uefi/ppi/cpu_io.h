// Port and memory-mapped I/O through the PEI services table.
#pragma once

#include "uefi/pi/pei_services.h"

// Gives PEI code access to ports and memory-mapped registers in two ways. Mem and Io move a number
// of elements between an address and a buffer and return a status; the functions after them move
// one value of a fixed width. The enumerators are base-2 logarithms of the width in bytes, so
// EfiPeiCpuIoWidthUint32, which is 2, means 1 << 2 = 4.
enum EFI_PEI_CPU_IO_PPI_WIDTH : uint32_t {
  EfiPeiCpuIoWidthUint8,
  EfiPeiCpuIoWidthUint16,
  EfiPeiCpuIoWidthUint32,
  EfiPeiCpuIoWidthUint64,
};

struct EFI_PEI_CPU_IO_PPI_ACCESS {
  using Transfer = EFI_STATUS (*)(const EFI_PEI_SERVICES** services, const EFI_PEI_CPU_IO_PPI* self,
                                  EFI_PEI_CPU_IO_PPI_WIDTH width, uint64_t address, size_t count, void* buffer);

  // The count is in elements, not bytes: 4 of EfiPeiCpuIoWidthUint32 need a buffer of 16 bytes.
  Transfer Read;
  Transfer Write;
};

struct EFI_PEI_CPU_IO_PPI {
  template <typename Value>
  using Read = Value (*)(const EFI_PEI_SERVICES** services, const EFI_PEI_CPU_IO_PPI* self, uint64_t address);
  template <typename Value>
  using Write = void (*)(const EFI_PEI_SERVICES** services, const EFI_PEI_CPU_IO_PPI* self, uint64_t address,
                         Value value);

  EFI_PEI_CPU_IO_PPI_ACCESS Mem;
  EFI_PEI_CPU_IO_PPI_ACCESS Io;
  // The single-value functions return no status, so a caller can't learn of a failure.
  Read<uint8_t> IoRead8;
  Read<uint16_t> IoRead16;
  Read<uint32_t> IoRead32;
  Read<uint64_t> IoRead64;
  Write<uint8_t> IoWrite8;
  Write<uint16_t> IoWrite16;
  Write<uint32_t> IoWrite32;
  Write<uint64_t> IoWrite64;
  Read<uint8_t> MemRead8;
  Read<uint16_t> MemRead16;
  Read<uint32_t> MemRead32;
  Read<uint64_t> MemRead64;
  Write<uint8_t> MemWrite8;
  Write<uint16_t> MemWrite16;
  Write<uint32_t> MemWrite32;
  Write<uint64_t> MemWrite64;
};
static_assert(sizeof(EFI_PEI_CPU_IO_PPI) == 160);
