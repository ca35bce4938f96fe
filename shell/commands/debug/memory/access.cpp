// The ways to an item, tried in order.
#include "shell/commands/debug/memory/access.h"

#include <bit>

#include "base/machine/io.h"
#include "base/memory/bytes.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

EFI_CPU_IO_PROTOCOL_WIDTH WidthCode(size_t width) {
  return static_cast<EFI_CPU_IO_PROTOCOL_WIDTH>(std::countr_zero(width));
}

template <class Access, class Self>
EFI_STATUS Call(const Access& access, Self* self, Direction direction, size_t width, uint64_t address,
                uint64_t& value) {
  if (direction == Direction::kRead) return access.Read(self, WidthCode(width), address, 1, &value);
  return access.Write(self, WidthCode(width), address, 1, &value);
}

void AccessDirectly(AccessType type, Direction direction, uint64_t address, size_t width, uint64_t& value) {
  if (type == AccessType::kMmio) {
    if (direction == Direction::kRead) {
      value = ReadMmio(address, width);
    } else {
      WriteMmio(address, width, value);
    }
  } else if (width == sizeof(uint64_t)) {
    if (direction == Direction::kRead) value = 0;
  } else if (direction == Direction::kRead) {
    value = ReadPort(static_cast<uint16_t>(address), width);
  } else {
    WritePort(static_cast<uint16_t>(address), width, static_cast<uint32_t>(value));
  }
}

}  // namespace

Result<void> AccessMemoryOrPort(AccessType type, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* bridge, EFI_CPU_IO2_PROTOCOL* cpu_io,
                                Direction direction, uint64_t address, size_t width, uint64_t& value) {
  switch (type) {
    case AccessType::kMemory: {
      const MutableBytes item = MutableBytesOf(value).first(width);
      if (direction == Direction::kRead) {
        MemoryMove(item, BytesAt(PointerAt(address), width));
      } else {
        MemoryMove(MutableBytesAt(PointerAt(address), width), item);
      }
      return {};
    }
    case AccessType::kPci:
    case AccessType::kPciExpress: return Call(bridge->Pci, bridge, direction, width, address, value);
    case AccessType::kMmio:
    case AccessType::kIo: {
      const bool memory = type == AccessType::kMmio;
      if (bridge != nullptr &&
          !EFI_ERROR(Call(memory ? bridge->Mem : bridge->Io, bridge, direction, width, address, value)))
        return {};
      if (cpu_io != nullptr &&
          !EFI_ERROR(Call(memory ? cpu_io->Mem : cpu_io->Io, cpu_io, direction, width, address, value)))
        return {};
      AccessDirectly(type, direction, address, width, value);
      return {};
    }
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace lumvo::shell::commands::debug::memory
