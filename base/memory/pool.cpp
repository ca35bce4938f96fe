// Pool allocation through the boot services.
#include "base/memory/pool.h"

#include "base/image/image.h"
#include "base/memory/pool_heap.h"

namespace lumvo::inline base {
namespace {

constinit PoolHeap* own_heap = nullptr;

void* PoolAllocOfType(EFI_MEMORY_TYPE type, size_t size) {
  if (own_heap != nullptr) return own_heap->Allocate(size);
  void* buffer = nullptr;
  return EFI_ERROR(BootServices().AllocatePool(type, size, &buffer)) ? nullptr : buffer;
}

}  // namespace

void* PoolAlloc(size_t size) { return PoolAllocOfType(EfiBootServicesData, size); }

void* PoolAllocZeroed(size_t size) {
  void* buffer = PoolAlloc(size);
  if (buffer != nullptr) MemoryZero(MutableBytesAt(buffer, size));
  return buffer;
}

void* PoolAllocCopy(Bytes source) {
  void* buffer = PoolAlloc(source.size());
  if (buffer != nullptr) MemoryMove(MutableBytesAt(buffer, source.size()), source);
  return buffer;
}

void* PoolRealloc(size_t old_size, size_t new_size, void* old_buffer) {
  void* buffer = PoolAllocZeroed(new_size);
  if (buffer == nullptr || old_buffer == nullptr) return buffer;
  MemoryMove(MutableBytesAt(buffer, new_size), BytesAt(old_buffer, old_size < new_size ? old_size : new_size));
  PoolRelease(old_buffer);
  return buffer;
}

void PoolRelease(const void* buffer) {
  if (buffer == nullptr) return;
  if (own_heap == nullptr) {
    Ignore(BootServices().FreePool(const_cast<void*>(buffer)));
  } else if (own_heap->Owns(buffer)) {
    own_heap->Release(buffer);
  }
  // Otherwise it is boot-services memory of before, which is no longer the firmware's to free.
}

void UsePoolHeap(PoolHeap* heap) { own_heap = heap; }

}  // namespace lumvo::inline base
