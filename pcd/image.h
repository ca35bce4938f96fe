// One database image in memory. Its tables are checked once and what they lead to at each use, so that no image,
// however damaged, leads outside its bytes.
#pragma once

#include "base/memory/bytes.h"
#include "base/text/text.h"
#include "pcd/image_format.h"

namespace lumvo::pcd {

// Where in a UEFI variable a token's value lives.
struct VariableBacking {
  TerminatedText name;
  EFI_GUID vendor;
  VariableBackingRecord record;
};

// Tokens are counted from 0 within the image here. What lies outside the image gives EFI_NOT_FOUND.
class Image {
 public:
  // An image without tokens.
  constexpr Image() = default;
  // The bytes include the zeroed tail, and are changed in place.
  static Result<Image> Parse(MutableBytes bytes);

  size_t TokenCount() const { return header_.token_count; }
  size_t ExtendedCount() const { return header_.extended_count; }
  size_t PlainCount() const { return TokenCount() - ExtendedCount(); }

  PcdTokenWord WordOf(size_t index) const { return Entry<PcdTokenWord>(header_.token_words, index); }
  ExTokenMapEntry MapEntry(size_t index) const { return Entry<ExTokenMapEntry>(header_.extended_map, index); }
  // Null when the table has no such entry.
  const EFI_GUID* GuidAt(size_t index) const;

  // These two are for buffer tokens only. Sizes that lie outside the image read as 0.
  BufferSizes PointerSizesOfToken(size_t index) const;
  void StorePointerLength(size_t index, uint16_t length) const;

  // The room of a value that the image holds: a plain one, a string, or the default of a variable-backed one.
  Result<MutableBytes> ValueOf(PcdTokenWord word, size_t size) const;
  Result<uint32_t> VpdOffsetOf(PcdTokenWord word) const;
  Result<VariableBacking> BackingOf(PcdTokenWord word) const;

  Result<AsciiText> SpaceNameOf(size_t index) const;
  Result<AsciiText> TokenNameOf(size_t index) const;

  uint64_t SystemSku() const { return bytes_.empty() ? 0 : Load<PcdDatabaseImage>(bytes_).system_sku; }
  void SetSystemSku(uint64_t sku) const { Store(bytes_, offsetof(PcdDatabaseImage, system_sku), sku); }
  bool SupportsSku(uint64_t sku) const;

  // Whether the image as it is stored ends without any patch record.
  bool HasNoSkuPatches(Bytes stored) const;
  // The entries of the SKU's record, all of which lie in this image. A malformed record is not found.
  Result<Bytes> FindSkuPatch(Bytes stored, uint64_t sku) const;
  void ApplySkuPatch(Bytes entries) const;

 private:
  template <class T>
  T Entry(uint32_t table, size_t index) const {
    return Load<T>(bytes_, table + index * sizeof(T));
  }
  Result<void> CheckTables() const;
  uint64_t SizesOffsetOf(size_t index) const;
  Result<Bytes> StringsFrom(uint32_t offset) const;
  Result<TokenNames> NamesOf(size_t index) const;

  MutableBytes bytes_;
  PcdDatabaseImage header_{};  // As it was when the tables were checked.
};

}  // namespace lumvo::pcd
