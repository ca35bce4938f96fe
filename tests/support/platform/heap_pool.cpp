// The pool on the C heap, bound before main.
#include "tests/support/platform/heap_pool.h"

#include <cstdlib>

#include "base/image/image.h"
#include "base/memory/sizes.h"

namespace lumvo::tests {
namespace {

// Backs the firmware's pool services with malloc and free, counts the buffers in use, and can make
// one chosen allocation fail.
size_t allocations_until_failure = 0;  // 0 when none is to fail.
size_t buffers_in_use = 0;

EFI_STATUS AllocatePool(EFI_MEMORY_TYPE, size_t size, void** buffer) {
  // With a count of 2 the first call leaves 1 and succeeds; the second reaches 0 and fails, which
  // also disarms the countdown.
  if ((allocations_until_failure != 0 && --allocations_until_failure == 0) || size > kGiB) return EFI_OUT_OF_RESOURCES;
  *buffer = std::malloc(size);
  ++buffers_in_use;
  return EFI_SUCCESS;
}

EFI_STATUS FreePool(void* buffer) {
  if (buffer != nullptr) --buffers_in_use;
  std::free(buffer);
  return EFI_SUCCESS;
}

constinit EFI_BOOT_SERVICES boot_services{.AllocatePool = AllocatePool, .FreePool = FreePool};
constinit EFI_SYSTEM_TABLE system_table{.BootServices = &boot_services};

// Runs before ordinary static constructors, which may therefore allocate. The tables are
// constinit, so they are ready by then.
[[gnu::constructor(101)]] void BindHeapPool() { BindImage(nullptr, &system_table); }

}  // namespace

FailingAllocation::FailingAllocation(size_t nth) { allocations_until_failure = nth; }
FailingAllocation::~FailingAllocation() { allocations_until_failure = 0; }
bool FailingAllocation::Happened() const { return allocations_until_failure == 0; }

size_t PoolBuffersInUse() { return buffers_in_use; }

}  // namespace lumvo::tests
