// The heap of sizes by powers of two.
#include "base/memory/pool_heap.h"

#include <algorithm>
#include <bit>

namespace lumvo::inline base {

struct PoolHeap::Header {
  static constexpr uint32_t kInUse = "heap"_signature;
  static constexpr uint32_t kFree = "free"_signature;

  uint32_t state;
  uint32_t order;
  uint32_t next_free;  // While it is free.
  uint32_t reserved;
};

void PoolHeap::Attach(MutableBytes area) {
  static_assert(sizeof(Header) == kAlignment);
  area_ = area.first(std::min<size_t>(area.size(), UINT32_MAX));
  end_ = in_use_ = 0;
  free_.fill(kNone);
}

PoolHeap::Header& PoolHeap::HeaderAt(uint32_t offset) const {
  return *reinterpret_cast<Header*>(area_.data() + offset);
}

void* PoolHeap::Allocate(size_t size) {
  if (size == 0 || size > area_.size()) return nullptr;
  const unsigned order =
      std::max<unsigned>(kSmallestOrder, static_cast<unsigned>(std::bit_width(size + sizeof(Header) - 1)));
  if (order >= kOrders) return nullptr;
  const size_t block_size = size_t{1} << order;
  uint32_t offset = free_[order];
  if (offset != kNone) {
    free_[order] = HeaderAt(offset).next_free;
  } else {
    if (block_size > area_.size() - end_) return nullptr;
    offset = static_cast<uint32_t>(end_);
    end_ += block_size;
  }
  HeaderAt(offset) = {.state = Header::kInUse, .order = order, .next_free = kNone, .reserved = 0};
  in_use_ += block_size;
  return area_.data() + offset + sizeof(Header);
}

size_t PoolHeap::SizeOf(const void* block) const {
  const auto& header = *(static_cast<const Header*>(block) - 1);
  return (size_t{1} << header.order) - sizeof(Header);
}

bool PoolHeap::Owns(const void* block) const {
  const uint64_t address = AddressOf(block);
  return address >= AddressOf(area_.data()) + sizeof(Header) && address < AddressOf(area_.data()) + end_;
}

void PoolHeap::Release(const void* block) {
  const auto offset = static_cast<uint32_t>(AddressOf(block) - AddressOf(area_.data()) - sizeof(Header));
  Header& header = HeaderAt(offset);
  // Not a block, or one freed twice.
  if (header.state != Header::kInUse || header.order >= kOrders) __builtin_trap();
  header.state = Header::kFree;
  header.next_free = std::exchange(free_[header.order], offset);
  in_use_ -= size_t{1} << header.order;
}

}  // namespace lumvo::inline base
