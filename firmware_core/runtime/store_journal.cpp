// Rewrites the whole store in flash, safely against power cuts.
#include "firmware_core/runtime/store_journal.h"

#include "base/memory/crc32.h"
#include "firmware_core/runtime/store_format.h"

namespace lumvo::firmware_core::runtime {
namespace {

constexpr size_t kMarkOffset = kVariableStoreEnd;
constexpr size_t kSpareOffset = kVariableFlashArea.size / 2;
static_assert(kMarkOffset + kFlashBlockSize <= kSpareOffset);

struct Mark {
  static constexpr uint64_t kSignature = "IN SPARE"_signature;

  uint64_t signature;
  uint32_t size;
  uint32_t crc;
};

// Empty unless the mark vouches for it.
Bytes SpareStore(Bytes contents) {
  const auto mark = Load<Mark>(contents, kMarkOffset);
  if (mark.signature != Mark::kSignature || mark.size > kVariableStoreEnd) return {};
  const Bytes spare = contents.subspan(kSpareOffset, mark.size);
  return Crc32(spare) == mark.crc ? spare : Bytes();
}

Result<void> Erase(Flash& flash, size_t offset, size_t size) {
  for (const size_t end = offset + size; offset < end; offset += kFlashBlockSize) {
    if (!IsErased(flash.Contents().subspan(offset, kFlashBlockSize))) TRY(flash.EraseBlock(offset));
  }
  return {};
}

Result<void> PutInPlace(Flash& flash, Bytes used) {
  TRY(Erase(flash, 0, kVariableStoreEnd));
  TRY(flash.Program(0, used));
  return flash.Program(kMarkOffset, BytesOf(Mark{}));
}

}  // namespace

Result<void> ReadStore(Flash& flash, MutableBytes copy) {
  const Bytes spare = SpareStore(flash.Contents());
  const Bytes current = spare.empty() ? flash.Contents().first(kVariableStoreEnd) : spare;
  MemoryMove(copy, current);
  MemoryFill(copy.subspan(current.size()), kErasedFlashByte);
  if (spare.empty() || !flash.IsWritable()) return {};
  return PutInPlace(flash, copy.first(current.size()));
}

Result<void> RewriteStore(Flash& flash, Bytes used) {
  TRY(Erase(flash, kSpareOffset, used.size()));
  TRY(Erase(flash, kMarkOffset, kFlashBlockSize));
  TRY(flash.Program(kSpareOffset, used));
  TRY(flash.Program(kMarkOffset, BytesOf(Mark{Mark::kSignature, static_cast<uint32_t>(used.size()), Crc32(used)})));
  return PutInPlace(flash, used);
}

}  // namespace lumvo::firmware_core::runtime
