// Stands between the boot services table and the core's allocators: counts what is in use, and fails on request.
#pragma once

#include <unordered_map>

#include "uefi/boot_services.h"

namespace lumvo::tests {

// One at a time. With `checked`, pool buffers come from the C library, so that the sanitizer knows each of them.
class Allocations {
 public:
  Allocations(EFI_BOOT_SERVICES& table, bool checked, size_t limit);
  Allocations(const Allocations&) = delete;
  Allocations& operator=(const Allocations&) = delete;
  ~Allocations();

  size_t buffers_in_use = 0;
  size_t pages_in_use = 0;
  size_t countdown_to_failure = 0;  // 1 fails the next allocation, 0 none.
  bool has_failed = false;

 private:
  bool ShouldFail();
  EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, size_t size, void** buffer);
  EFI_STATUS FreePool(void* buffer);
  EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t count, EFI_PHYSICAL_ADDRESS* address);
  EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS address, size_t count);

  const EFI_BOOT_SERVICES core_;
  const bool checked_;
  size_t bytes_left_;
  std::unordered_map<void*, size_t> checked_buffers_;
};

}  // namespace lumvo::tests
