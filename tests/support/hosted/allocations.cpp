// Counts a hosted machine's allocations, and fails one on request.
#include "tests/support/hosted/allocations.h"

#include <cstdio>
#include <cstdlib>

#include "base/services/table_crc.h"

namespace lumvo::tests {
namespace {

Allocations* current = nullptr;

}  // namespace

Allocations::Allocations(EFI_BOOT_SERVICES& table, bool checked, size_t limit)
    : core_(table), checked_(checked), bytes_left_(limit) {
  current = this;
  table.AllocatePool = [](auto... arguments) { return current->AllocatePool(arguments...); };
  table.FreePool = [](auto... arguments) { return current->FreePool(arguments...); };
  table.AllocatePages = [](auto... arguments) { return current->AllocatePages(arguments...); };
  table.FreePages = [](auto... arguments) { return current->FreePages(arguments...); };
  UpdateTableCrc(table.Hdr);
}

// A machine that is switched off leaks nothing.
Allocations::~Allocations() {
  for (const auto& [buffer, size] : checked_buffers_) std::free(buffer);
  current = nullptr;
}

bool Allocations::ShouldFail() {
  if (countdown_to_failure == 0 || --countdown_to_failure != 0) return false;
  return has_failed = true;
}

EFI_STATUS Allocations::AllocatePool(EFI_MEMORY_TYPE type, size_t size, void** buffer) {
  if (ShouldFail()) return EFI_OUT_OF_RESOURCES;
  if (checked_ && buffer != nullptr) {
    if (size > bytes_left_) return EFI_OUT_OF_RESOURCES;
    bytes_left_ -= size;
    *buffer = std::malloc(size);
    checked_buffers_[*buffer] = size;
  } else {
    TRY(core_.AllocatePool(type, size, buffer));
  }
  ++buffers_in_use;
  return EFI_SUCCESS;
}

EFI_STATUS Allocations::FreePool(void* buffer) {
  if (checked_ && buffer != nullptr) {
    const auto entry = checked_buffers_.extract(buffer);
    std::free(buffer);  // The sanitizer explains a second or a wild free best.
    if (entry.empty()) {
      std::fputs("FreePool was given memory that is not from the pool\n", stderr);
      std::abort();
    }
    bytes_left_ += entry.mapped();
  } else {
    TRY(core_.FreePool(buffer));
  }
  --buffers_in_use;
  return EFI_SUCCESS;
}

EFI_STATUS Allocations::AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t count,
                                      EFI_PHYSICAL_ADDRESS* address) {
  if (ShouldFail()) return EFI_OUT_OF_RESOURCES;
  TRY(core_.AllocatePages(how, type, count, address));
  pages_in_use += count;
  return EFI_SUCCESS;
}

EFI_STATUS Allocations::FreePages(EFI_PHYSICAL_ADDRESS address, size_t count) {
  TRY(core_.FreePages(address, count));
  pages_in_use -= count;
  return EFI_SUCCESS;
}

}  // namespace lumvo::tests
