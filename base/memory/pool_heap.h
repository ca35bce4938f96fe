// A heap of an image's own in memory that it was given, for images that run on after the boot services end: once an
// image hands its pool one, every pool buffer of that image comes from there. Blocks come in sizes of powers of two,
// each kept on a list of its size when freed, so that a heap that serves the same requests again and again does not
// fragment. It holds offsets, never addresses, so that only its area must be converted when addresses change.
#pragma once

#include <array>

#include "base/memory/bytes.h"

namespace lumvo::inline base {

class PoolHeap {
 public:
  static constexpr size_t kAlignment = 16;

  // Begins empty, whatever the area holds. The area is aligned to kAlignment.
  void Attach(MutableBytes area);

  [[nodiscard]] void* Allocate(size_t size);
  // The block's usable size, which is at least what it was asked for.
  size_t SizeOf(const void* block) const;
  void Release(const void* block);
  bool Owns(const void* block) const;

  size_t BytesInUse() const { return in_use_; }

  // Lets the caller convert the area to virtual addresses.
  MutableBytes& Area() { return area_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr unsigned kSmallestOrder = 5;  // 32 bytes, with the header
  static constexpr unsigned kOrders = 32;

  struct Header;
  Header& HeaderAt(uint32_t offset) const;

  MutableBytes area_;
  size_t end_ = 0;  // Of the part of the area that has ever been handed out.
  size_t in_use_ = 0;
  std::array<uint32_t, kOrders> free_{};  // The offset of each order's first free block.
};

}  // namespace lumvo::inline base
