// The PEI and the DXE image joined into one space of token numbers: look-up, sizes, values that need no variable, and
// iteration. Both phases serve it; it needs no firmware services.
#pragma once

#include <array>

#include "pcd/image.h"
#include "uefi/protocol/pcd.h"

namespace lumvo::pcd {

// The width with which a caller reads or writes a buffer; a number's is its size.
inline constexpr size_t kBufferWidth = 0;

struct Token {
  const Image* image;
  size_t index;
  PcdTokenWord word;

  bool IsExtended() const { return index >= image->PlainCount(); }
  size_t Size() const { return word.IsBuffer() ? image->PointerSizesOfToken(index).current : word.DatumSize(); }
  size_t MaximumSize() const { return word.IsBuffer() ? image->PointerSizesOfToken(index).maximum : word.DatumSize(); }
  bool IsVariableBacked() const {
    return word.Kind() == Storage::kVariable || word.Kind() == Storage::kVariableWithStringDefault;
  }
  void SetSize(size_t size) const {
    if (word.IsBuffer()) image->StorePointerLength(index, static_cast<uint16_t>(size));
  }
};

// What the information protocols say of a token. An image may carry no names.
struct TokenDescription {
  EFI_PCD_TYPE type = EFI_PCD_TYPE_8;
  size_t size = 0;
  AsciiText space_name{};
  AsciiText token_name{};
};

class Database {
 public:
  constexpr Database() = default;
  Database(const Image& pei, const Image& dxe) : images_{pei, dxe} {}

  const Image& PeiImage() const { return images_.front(); }
  const Image& DxeImage() const { return images_.back(); }
  size_t TokenCount() const { return PeiImage().TokenCount() + DxeImage().TokenCount(); }
  void SetVpdBase(uint64_t address) { vpd_base_ = address; }

  Result<Token> LookupLocalToken(size_t number) const;
  // The invalid token when nothing matches.
  size_t TokenFromExNumber(const EFI_GUID* space, size_t extended_number) const;
  size_t SizeOfToken(size_t number) const;

  // The value as the images or the VPD memory have it, or null.
  void* ReadPcdValue(size_t number, size_t width) const;
  // The token, if it takes a write of this width and size. A size that is too large becomes the token's maximum.
  Result<Token> CheckWrite(size_t number, size_t width, const void* data, size_t& size) const;
  // Stores a checked value in its image.
  static Result<void> StoreValue(const Token& token, Bytes value);

  Result<void> GetNextToken(const EFI_GUID* space, size_t& number) const;
  Result<void> GetNextTokenSpace(const EFI_GUID*& space) const;
  Result<TokenDescription> Describe(const EFI_GUID* space, size_t number) const;

 private:
  // The extended tokens of both images, counted in one row.
  struct ExtendedToken {
    const EFI_GUID* space;
    ExTokenMapEntry entry;

    bool IsIn(const EFI_GUID& wanted) const { return space != nullptr && *space == wanted; }
  };

  size_t ExtendedCount() const { return PeiImage().ExtendedCount() + DxeImage().ExtendedCount(); }
  ExtendedToken ExtendedAt(size_t position) const;
  Result<size_t> FindInSpace(const EFI_GUID& space, size_t start) const;
  Result<size_t> FindExtended(const EFI_GUID& space, size_t extended_number) const;
  bool IsPlain(size_t number) const;
  Result<void> NextPlainToken(size_t& number) const;
  Result<void> NextExNumberInMap(const EFI_GUID& space, size_t& number) const;

  std::array<Image, 2> images_{};
  uint64_t vpd_base_ = 0;
};

}  // namespace lumvo::pcd
