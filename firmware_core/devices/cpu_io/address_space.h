// Runs of accesses of one width, as the CPU I/O and PCI protocols all offer them.
#pragma once

#include "base/result/result.h"
#include "uefi/protocol/cpu_io.h"

namespace lumvo::firmware_core::devices::cpu_io {

// Sizes are in bytes.
struct AddressSpace {
  size_t widest;
  bool (*contains)(uint64_t first, uint64_t last);
  uint64_t (*read)(uint64_t address, size_t size);
  void (*write)(uint64_t address, size_t size, uint64_t value);
};

// Memory is what the page tables map, so that a wild address is an error and not a fault.
extern const AddressSpace kMemorySpace;
extern const AddressSpace kPortSpace;

// A request that has been checked.
class Accesses {
 public:
  // The address counts from the start of a window of the space, which the accesses may not leave. EFI_UNSUPPORTED for
  // an address that is not there, or not aligned.
  static Result<Accesses> Check(const AddressSpace& space, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address,
                                size_t count, uint64_t window_base = 0, uint64_t window_size = UINT64_MAX);

  Result<void> Read(void* buffer) const;
  Result<void> Write(const void* buffer) const;

 private:
  const AddressSpace* space_;
  uint64_t address_;
  size_t count_;
  size_t size_;
  size_t address_step_;
  size_t buffer_step_;
};

// As members of a protocol table.
template <const AddressSpace& kSpace>
EFI_STATUS ReadSpace(auto* /*protocol*/, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                     void* buffer) {
  return TRY(Accesses::Check(kSpace, width, address, count)).Read(buffer).Status();
}

template <const AddressSpace& kSpace>
EFI_STATUS WriteSpace(auto* /*protocol*/, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                      const void* buffer) {
  return TRY(Accesses::Check(kSpace, width, address, count)).Write(buffer).Status();
}

}  // namespace lumvo::firmware_core::devices::cpu_io
