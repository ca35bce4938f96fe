// Where the parts of temporary RAM went, and the correction of pointers into them.
#pragma once

#include <array>

#include "base/memory/bytes.h"

namespace lumvo::pei::core {

struct MigratedRange {
  bool Holds(uint64_t address) const { return address - old_base < size; }
  uint64_t Moved(uint64_t address) const { return address - old_base + new_base; }

  uint64_t old_base = 0;
  uint64_t size = 0;
  uint64_t new_base = 0;
};

struct MigratedRanges {
  // Any other address stays as it is. The pages lie inside the heap, and went elsewhere.
  uint64_t Moved(uint64_t address) const {
    for (const MigratedRange* range : {&pages, &heap, &stack, &holes[0], &holes[1], &holes[2]}) {
      if (range->Holds(address)) return range->Moved(address);
    }
    return address;
  }

  // Writes only what changes: the pointer may be a constant of a module.
  template <class T>
  void FixMigratedPointer(T* const& pointer) const {
    FixStoredAddress(const_cast<T**>(&pointer));
  }
  // Out of line, since a migration corrects dozens of pointers once, and each correction written out in its caller
  // is more code that runs for the first time.
  [[gnu::noinline]] void FixStoredAddress(void* slot) const {
    const MutableBytes bytes = MutableBytesAt(slot, sizeof(uintptr_t));
    const auto address = Load<uintptr_t>(bytes);
    if (const uint64_t moved = Moved(address); moved != address) Store(bytes, 0, static_cast<uintptr_t>(moved));
  }

  MigratedRange pages;
  MigratedRange heap;
  MigratedRange stack;
  std::array<MigratedRange, 3> holes;  // What is neither heap nor stack: below, between and above them.
};

}  // namespace lumvo::pei::core
