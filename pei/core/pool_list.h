// The growing lists of the PEI core.
#pragma once

#include "pei/core/hob_heap.h"
#include "pei/lib/fatal.h"

namespace lumvo::pei::core {

// Grows by kStep entries into a new block; pool is never freed. Any call into a module may make a list grow, so code
// that makes one keeps an index, not a reference.
template <class T, size_t kStep>
struct PoolList {
  // The core cannot go on without its lists, so this stops the machine when there is no room.
  void Append(HobHeap& heap, const T& entry) {
    if (count == capacity) {
      capacity += kStep;
      const size_t size = capacity * sizeof(T);  // NOLINT(bugprone-sizeof-expression): T may be a pointer.
      T* grown = static_cast<T*>(heap.AllocateZeroedPool(size));
      if (grown == nullptr) StopMachine();
      MemoryMove(MutableBytesAt(grown, size), BytesOf(View()));
      entries = grown;
    }
    entries[count++] = entry;
  }

  std::span<T> View() const { return {entries, count}; }
  T& operator[](size_t index) const { return View()[index]; }

  T* entries = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

}  // namespace lumvo::pei::core
