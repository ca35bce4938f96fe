// Applies an image's base relocations.
#include "base/formats/pe_image.h"
#include "base/memory/byte_reader.h"

namespace lumvo::inline base {
namespace {

struct RelocationEntry {
  uint16_t offset : 12;
  uint16_t type : 4;
};
static_assert(sizeof(RelocationEntry) == sizeof(uint16_t));

// A field that holds an address, or 16 bits of one.
struct Field {
  uint64_t Value() const {
    if (bytes.size() == sizeof(uint64_t)) return Load<uint64_t>(bytes);
    return bytes.size() == sizeof(uint32_t) ? Load<uint32_t>(bytes) : Load<uint16_t>(bytes);
  }

  void Add(uint64_t adjustment) const {
    const uint64_t value = Value() + (adjustment >> shift);
    if (bytes.size() == sizeof(value)) return Store(bytes, 0, value);
    MemoryMove(bytes, BytesOf(value).first(bytes.size()));
  }

  MutableBytes bytes;
  unsigned shift = 0;
};

Result<Field> FieldOf(uint16_t type, MutableBytes memory, uint64_t offset) {
  const auto bytes = [&](size_t size) { return Slice(memory, offset, size, EFI_LOAD_ERROR); };
  switch (type) {
    case EFI_IMAGE_REL_BASED_DIR64: return Field{TRY(bytes(sizeof(uint64_t)))};
    case EFI_IMAGE_REL_BASED_HIGHLOW: return Field{TRY(bytes(sizeof(uint32_t)))};
    case EFI_IMAGE_REL_BASED_LOW: return Field{TRY(bytes(sizeof(uint16_t)))};
    case EFI_IMAGE_REL_BASED_HIGH: return Field{TRY(bytes(sizeof(uint16_t))), 16};
    default: return EFI_UNSUPPORTED;
  }
}

Result<MutableBytes> RelocationBlocks(const LoadedPeImage& image) {
  if (image.relocations.Size == 0) return MutableBytes();
  const uint64_t offset = uint64_t{image.relocations.VirtualAddress} - image.stripped_size;
  return Slice(image.memory, offset, image.relocations.Size, EFI_LOAD_ERROR);
}

// Visits each relocated field with its number.
Result<void> ForEachField(const LoadedPeImage& image, Bytes directory, auto visit) {
  ByteReader blocks(directory, EFI_LOAD_ERROR);
  size_t count = 0;
  while (!blocks.AtEnd()) {
    const auto block = TRY(blocks.Read<EFI_IMAGE_BASE_RELOCATION>());
    if (block.SizeOfBlock < sizeof(block)) return EFI_LOAD_ERROR;
    if (block.VirtualAddress >= image.memory.size() + image.stripped_size) return EFI_LOAD_ERROR;
    ByteReader entries(TRY(blocks.Take(block.SizeOfBlock - sizeof(block))));
    while (const auto entry = entries.Read<RelocationEntry>()) {
      if (entry->type == EFI_IMAGE_REL_BASED_ABSOLUTE) continue;
      const uint64_t offset = uint64_t{block.VirtualAddress} + entry->offset - image.stripped_size;
      visit(TRY(FieldOf(entry->type, image.memory, offset)), count++);
    }
  }
  return {};
}

}  // namespace

Result<void> RelocatePeImage(LoadedPeImage& image, uint64_t target, std::span<uint64_t> fixups) {
  if (image.relocations_stripped) return {};
  const Bytes directory = TRY(RelocationBlocks(image));
  const uint64_t adjustment = target - std::exchange(image.linked_address, target);
  if (adjustment == 0 && fixups.empty()) return {};
  Field{image.image_base}.Add(adjustment);
  return ForEachField(image, directory, [&](const Field& field, size_t index) {
    field.Add(adjustment);
    if (index < fixups.size()) fixups[index] = field.Value();
  });
}

Result<void> RelocateRunningImage(const LoadedPeImage& image, uint64_t target, std::span<const uint64_t> fixups) {
  const uint64_t adjustment = target - image.linked_address;
  return ForEachField(image, TRY(RelocationBlocks(image)), [&](const Field& field, size_t index) {
    if (index < fixups.size() && fixups[index] == field.Value()) field.Add(adjustment);
  });
}

}  // namespace lumvo::inline base
