// One item of memory, memory-mapped I/O, port space or configuration space, read or written at a width.
#pragma once

#include "base/result/result.h"
#include "uefi/protocol/cpu_io.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace lumvo::shell::commands::debug::memory {

enum class AccessType : uint8_t { kMemory, kMmio, kIo, kPci, kPciExpress };

enum class Direction : uint8_t { kRead, kWrite };

// Through the root bridge where one is given; for MMIO and I/O then through CPU I/O 2, and last directly. Only the
// configuration spaces can fail. An 8-byte port access reads 0 and writes nothing.
Result<void> AccessMemoryOrPort(AccessType type, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* bridge, EFI_CPU_IO2_PROTOCOL* cpu_io,
                                Direction direction, uint64_t address, size_t width, uint64_t& value);

}  // namespace lumvo::shell::commands::debug::memory
