// The flash unit that keeps the variables.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::runtime {

// By words, since every boot asks this of the store's free room. The size is a multiple of four.
inline bool IsErased(Bytes bytes) {
  for (size_t offset = 0; offset < bytes.size(); offset += sizeof(uint32_t)) {
    if (Load<uint32_t>(bytes, offset) != UINT32_MAX) return false;
  }
  return true;
}

// Programming can only clear bits; erasing sets all those of a block.
class Flash {
 public:
  virtual Bytes Contents() = 0;

  // Asked only before a write, since finding out may take one.
  virtual bool IsWritable() = 0;

  // The bytes do not lie in the flash itself.
  virtual Result<void> Program(size_t offset, Bytes bytes) = 0;
  virtual Result<void> EraseBlock(size_t offset) = 0;

 protected:
  ~Flash() = default;
};

}  // namespace lumvo::firmware_core::runtime
