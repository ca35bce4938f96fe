// Finds tables, values, names and SKU patches in a database image.
#include "pcd/image.h"

#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"

namespace lumvo::pcd {

Result<Image> Image::Parse(MutableBytes bytes) {
  Image image;
  image.bytes_ = bytes;
  image.header_ = TRY(ReadAt<PcdDatabaseImage>(bytes, 0, EFI_VOLUME_CORRUPTED));
  if (!image.CheckTables()) return EFI_VOLUME_CORRUPTED;
  return image;
}

Result<void> Image::CheckTables() const {
  if (header_.extended_count > header_.token_count) return EFI_NOT_FOUND;
  TRY(Slice(bytes_, header_.token_words, TokenCount() * sizeof(PcdTokenWord)));
  TRY(Slice(bytes_, header_.extended_map, ExtendedCount() * sizeof(ExTokenMapEntry)));
  TRY(Slice(bytes_, header_.guid_table, header_.guid_count * sizeof(EFI_GUID)));
  // Callers are given pointers into this one.
  return IsAligned(header_.guid_table, alignof(EFI_GUID)) ? EFI_SUCCESS : EFI_NOT_FOUND;
}

const EFI_GUID* Image::GuidAt(size_t index) const {
  if (index >= header_.guid_count) return nullptr;
  return reinterpret_cast<const EFI_GUID*>(&bytes_[header_.guid_table + index * sizeof(EFI_GUID)]);
}

uint64_t Image::SizesOffsetOf(size_t index) const {
  uint64_t offset = header_.size_table;
  for (size_t earlier = 0; earlier < index; ++earlier) {
    if (WordOf(earlier).IsBuffer()) offset += sizeof(BufferSizes);
  }
  return offset;
}

BufferSizes Image::PointerSizesOfToken(size_t index) const {
  BufferSizes sizes = ReadAt<BufferSizes>(bytes_, SizesOffsetOf(index)).value_or(BufferSizes{});
  if (WordOf(index).Has(Storage::kVpd) || sizes.current > sizes.maximum) sizes.current = sizes.maximum;
  return sizes;
}

void Image::StorePointerLength(size_t index, uint16_t length) const {
  if (const auto sizes = Slice(bytes_, SizesOffsetOf(index), sizeof(BufferSizes))) {
    Store(*sizes, offsetof(BufferSizes, current), length);
  }
}

Result<MutableBytes> Image::ValueOf(PcdTokenWord word, size_t size) const {
  uint64_t offset = word.Offset();
  if (word.Has(Storage::kVariable)) {
    offset = TRY(ReadAt<VariableBackingRecord>(bytes_, offset, EFI_NOT_FOUND)).default_value;
  }
  if (word.Has(Storage::kString)) {
    offset = uint64_t{header_.string_table} + TRY(ReadAt<uint32_t>(bytes_, offset, EFI_NOT_FOUND));
  }
  return Slice(bytes_, offset, size, EFI_NOT_FOUND);
}

Result<uint32_t> Image::VpdOffsetOf(PcdTokenWord word) const {
  return ReadAt<uint32_t>(bytes_, word.Offset(), EFI_NOT_FOUND);
}

Result<Bytes> Image::StringsFrom(uint32_t offset) const {
  const uint64_t start = uint64_t{header_.string_table} + offset;
  if (start > bytes_.size()) return EFI_NOT_FOUND;
  return Bytes(bytes_.subspan(start));
}

Result<VariableBacking> Image::BackingOf(PcdTokenWord word) const {
  if (!word.Has(Storage::kVariable)) return EFI_NOT_FOUND;
  const auto record = TRY(ReadAt<VariableBackingRecord>(bytes_, word.Offset(), EFI_NOT_FOUND));
  const Bytes name = TRY(ByteReader(TRY(StringsFrom(record.name)), EFI_NOT_FOUND).ReadTerminatedText());
  const EFI_GUID* vendor = GuidAt(record.guid_index);
  if (vendor == nullptr || !IsAligned(AddressOf(name.data()), alignof(CHAR16))) return EFI_NOT_FOUND;
  return VariableBacking{reinterpret_cast<const CHAR16*>(name.data()), *vendor, record};
}

Result<TokenNames> Image::NamesOf(size_t index) const {
  if (header_.name_table == 0) return EFI_NOT_FOUND;
  return ReadAt<TokenNames>(bytes_, header_.name_table + index * sizeof(TokenNames), EFI_NOT_FOUND);
}

Result<AsciiText> Image::SpaceNameOf(size_t index) const {
  return ByteReader(TRY(StringsFrom(TRY(NamesOf(index)).space)), EFI_NOT_FOUND).ReadTerminatedAscii();
}

Result<AsciiText> Image::TokenNameOf(size_t index) const {
  return ByteReader(TRY(StringsFrom(TRY(NamesOf(index)).token)), EFI_NOT_FOUND).ReadTerminatedAscii();
}

bool Image::SupportsSku(uint64_t sku) const {
  ByteReader list(bytes_);
  if (!list.Seek(header_.sku_list)) return false;
  for (uint64_t left = list.Read<uint64_t>().value_or(0); left > 0; --left) {
    const auto listed = list.Read<uint64_t>();
    if (!listed || *listed == sku) return listed.has_value();
  }
  return false;
}

bool Image::HasNoSkuPatches(Bytes stored) const { return stored.size() == AlignUp(header_.length, kSkuPatchAlignment); }

Result<Bytes> Image::FindSkuPatch(Bytes stored, uint64_t sku) const {
  ByteReader reader(stored, EFI_NOT_FOUND);
  TRY(reader.Skip(header_.length));
  while (true) {
    TRY(reader.Seek(AlignUp(reader.Position(), kSkuPatchAlignment)));
    const auto record = TRY(reader.Read<SkuPatchRecord>());
    if (record.length < sizeof(record)) return EFI_NOT_FOUND;
    const Bytes entries = TRY(reader.Take(record.length - sizeof(record)));
    if (record.sku != sku || record.compare_marker != 0) continue;

    for (ByteReader patch(entries, EFI_NOT_FOUND); !patch.AtEnd();) {
      if (TRY(patch.Read<SkuPatchEntry>()).offset >= bytes_.size()) return EFI_NOT_FOUND;
    }
    return entries;
  }
}

void Image::ApplySkuPatch(Bytes entries) const {
  for (size_t offset = 0; offset < entries.size(); offset += sizeof(SkuPatchEntry)) {
    const auto entry = Load<SkuPatchEntry>(entries, offset);
    bytes_[entry.offset] = entry.value;
  }
}

}  // namespace lumvo::pcd
