// Finds the loaded image that an address belongs to, with no list of images to go by.
#pragma once

#include <optional>

#include "uefi/types.h"

namespace lumvo::inline base {

struct ImageInMemory {
  uint64_t base;
  uint64_t entry_point;
  const char* debug_name;  // Null when there is none.
};

// The nearest PE or TE header at or below the address.
std::optional<ImageInMemory> FindImageAround(uint64_t address);

}  // namespace lumvo::inline base
