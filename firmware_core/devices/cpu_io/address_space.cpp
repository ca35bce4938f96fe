// Checks and carries out runs of accesses, and describes the processor's two address spaces.
#include "firmware_core/devices/cpu_io/address_space.h"

#include <algorithm>

#include "base/machine/guest.h"
#include "base/machine/io.h"
#include "base/machine/page_tables.h"
#include "base/memory/bytes.h"

namespace lumvo::firmware_core::devices::cpu_io {
namespace {

// The widths come in groups of four sizes.
constexpr uint32_t kSizesPerGroup = 4;

bool IsMapped(uint64_t first, uint64_t last) {
  const auto tables = PageTables::Active(EncryptionMask(), nullptr);
  if (last >= tables.Reach()) return false;
  while (first <= last) {
    const PageMapping mapping = tables.Walk(first);
    if (!mapping.IsPresent()) return false;
    first = AlignUp(first + 1, BytesMappedAt(mapping.level));
  }
  return true;
}

}  // namespace

constinit const AddressSpace kMemorySpace{sizeof(uint64_t), IsMapped, ReadMmio, WriteMmio};

constinit const AddressSpace kPortSpace{
    .widest = sizeof(uint32_t),
    .contains = [](uint64_t /*first*/, uint64_t last) { return last <= UINT16_MAX; },
    .read = [](uint64_t port, size_t size) -> uint64_t { return ReadPort(static_cast<uint16_t>(port), size); },
    .write = [](uint64_t port, size_t size,
                uint64_t value) { WritePort(static_cast<uint16_t>(port), size, static_cast<uint32_t>(value)); },
};

Result<Accesses> Accesses::Check(const AddressSpace& space, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address,
                                 size_t count, uint64_t window_base, uint64_t window_size) {
  const size_t size = Bit(width % kSizesPerGroup);
  if (width >= EfiCpuIoWidthMaximum || size > space.widest) return EFI_INVALID_PARAMETER;
  const bool is_fill = width >= EfiCpuIoWidthFillUint8;
  const bool is_fifo = width >= EfiCpuIoWidthFifoUint8 && !is_fill;
  const size_t places = is_fifo ? 1 : std::max<size_t>(count, 1);
  if (!IsAligned(address, size) || address > window_size || places > (window_size - address) / size ||
      !space.contains(window_base + address, window_base + address + places * size - 1)) {
    return EFI_UNSUPPORTED;
  }
  Accesses accesses;
  accesses.space_ = &space;
  accesses.address_ = window_base + address;
  accesses.count_ = count;
  accesses.size_ = size;
  accesses.address_step_ = is_fifo ? 0 : size;
  accesses.buffer_step_ = is_fill ? 0 : size;
  return accesses;
}

Result<void> Accesses::Read(void* buffer) const {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  for (size_t index = 0; index < count_; ++index) {
    const uint64_t value = space_->read(address_ + index * address_step_, size_);
    MemoryMove(MutableBytesAt(static_cast<uint8_t*>(buffer) + index * buffer_step_, size_),
               BytesOf(value).first(size_));
  }
  return {};
}

Result<void> Accesses::Write(const void* buffer) const {
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  for (size_t index = 0; index < count_; ++index) {
    uint64_t value = 0;
    MemoryMove(MutableBytesOf(value), BytesAt(static_cast<const uint8_t*>(buffer) + index * buffer_step_, size_));
    space_->write(address_ + index * address_step_, size_, value);
  }
  return {};
}

}  // namespace lumvo::firmware_core::devices::cpu_io
