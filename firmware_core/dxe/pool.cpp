// The pool. Small blocks come in a few sizes, are cut from chunks of pages and wait in a list per size once freed, so
// both services take constant time. Larger ones are pages of their own.
#include "firmware_core/dxe/pool.h"

#include <array>

#include "base/memory/sizes.h"
#include "firmware_core/dxe/pages.h"
#include "firmware_core/dxe/priority.h"

namespace lumvo::firmware_core::dxe {
namespace {

struct BlockHeader {
  uint32_t signature;
  EFI_MEMORY_TYPE type;
  union {
    uint64_t size;           // With this header, while the block is in use.
    BlockHeader* next_free;  // Afterwards.
  };
};

constexpr uint32_t kInUse = "pool"_signature;
constexpr std::array<uint16_t, 13> kBlockSizes{32, 48, 64, 96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048};

struct Arena {
  std::array<BlockHeader*, kBlockSizes.size()> free_blocks{};
  MutableBytes uncut;
};

constinit std::array<Arena, EfiMaxMemoryType> arenas;

bool IsSmall(EFI_MEMORY_TYPE type, uint64_t size) { return type < arenas.size() && size <= kBlockSizes.back(); }

size_t SizeClassOf(uint64_t size) {
  size_t size_class = 0;
  while (kBlockSizes[size_class] < size) ++size_class;
  return size_class;
}

Result<MutableBytes> TakePages(EFI_MEMORY_TYPE type, uint64_t size) {
  EFI_PHYSICAL_ADDRESS address = 0;
  TRY(AllocatePages(AllocateAnyPages, type, PagesFor(size), &address));
  return MutableBytesAt(PointerAt(address), size);
}

// Chunks are never given back, so those of types that may outlive the firmware are small.
uint64_t ChunkSizeOf(EFI_MEMORY_TYPE type) { return type == EfiBootServicesData ? 64 * kKiB : EFI_PAGE_SIZE; }

Result<void*> TakeBlock(EFI_MEMORY_TYPE type, uint64_t size) {
  if (!IsSmall(type, size)) return TRY(TakePages(type, size)).data();
  Arena& arena = arenas[type];
  const size_t size_class = SizeClassOf(size);
  if (BlockHeader*& first = arena.free_blocks[size_class]) return std::exchange(first, first->next_free);
  if (arena.uncut.size() < kBlockSizes[size_class]) arena.uncut = TRY(TakePages(type, ChunkSizeOf(type)));
  return std::exchange(arena.uncut, arena.uncut.subspan(kBlockSizes[size_class])).data();
}

}  // namespace

EFI_STATUS AllocatePool(EFI_MEMORY_TYPE type, size_t size, void** buffer) {
  if (buffer == nullptr || !IsAllocatableType(type)) return EFI_INVALID_PARAMETER;
  *buffer = nullptr;
  if (__builtin_add_overflow(size, sizeof(BlockHeader), &size)) return EFI_OUT_OF_RESOURCES;
  const Lock lock;
  *buffer = new (TRY(TakeBlock(type, size))) BlockHeader{kInUse, type, {size}} + 1;
  return EFI_SUCCESS;
}

EFI_STATUS FreePool(void* buffer) {
  if (buffer == nullptr || !IsAligned(AddressOf(buffer), sizeof(BlockHeader))) return EFI_INVALID_PARAMETER;
  BlockHeader& block = static_cast<BlockHeader*>(buffer)[-1];
  const Lock lock;
  if (block.signature != kInUse) return EFI_INVALID_PARAMETER;
  block.signature = 0;
  if (!IsSmall(block.type, block.size)) return FreePages(AddressOf(&block), PagesFor(block.size));
  BlockHeader*& first = arenas[block.type].free_blocks[SizeClassOf(block.size)];
  block.next_free = std::exchange(first, &block);
  return EFI_SUCCESS;
}

}  // namespace lumvo::firmware_core::dxe
