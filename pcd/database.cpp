// Token numbers, values and iteration over the two images.
#include "pcd/database.h"

namespace lumvo::pcd {
namespace {

EFI_PCD_TYPE PiTypeOfTokenWord(PcdTokenWord word) {
  switch (word.DatumSize()) {
    case kBufferWidth: return EFI_PCD_TYPE_PTR;
    case sizeof(uint8_t): return word.IsBoolean() ? EFI_PCD_TYPE_BOOL : EFI_PCD_TYPE_8;
    case sizeof(uint16_t): return EFI_PCD_TYPE_16;
    case sizeof(uint32_t): return EFI_PCD_TYPE_32;
    case sizeof(uint64_t): return EFI_PCD_TYPE_64;
    default: return EFI_PCD_TYPE_8;
  }
}

bool LivesInImage(const Token& token) {
  return token.word.Kind() == Storage::kPlain || token.word.Kind() == Storage::kString;
}

TokenDescription DescribeSpaceOf(const Token& token) {
  return {.space_name = token.image->SpaceNameOf(token.index).value_or(AsciiText())};
}

TokenDescription DescribeToken(const Token& token) {
  return {PiTypeOfTokenWord(token.word), token.Size(), DescribeSpaceOf(token).space_name,
          token.image->TokenNameOf(token.index).value_or(AsciiText())};
}

}  // namespace

Result<Token> Database::LookupLocalToken(size_t number) const {
  size_t index = number - 1;
  for (const Image& image : images_) {
    if (index < image.TokenCount()) return Token{&image, index, image.WordOf(index)};
    index -= image.TokenCount();
  }
  return EFI_NOT_FOUND;
}

size_t Database::SizeOfToken(size_t number) const {
  const auto token = LookupLocalToken(number);
  return token ? token->Size() : 0;
}

void* Database::ReadPcdValue(size_t number, size_t width) const {
  const auto token = LookupLocalToken(number);
  if (!token || token->word.DatumSize() != width) return nullptr;
  if (token->word.Kind() == Storage::kVpd) {
    const auto offset = token->image->VpdOffsetOf(token->word);
    return offset && vpd_base_ != 0 ? PointerAt(vpd_base_ + *offset) : nullptr;
  }
  if (!LivesInImage(*token) && !token->IsVariableBacked()) return nullptr;
  return token->image->ValueOf(token->word, token->MaximumSize()).value_or(MutableBytes()).data();
}

Result<Token> Database::CheckWrite(size_t number, size_t width, const void* data, size_t& size) const {
  const auto token = LookupLocalToken(number);
  if (!token || (data == nullptr && size != 0)) return EFI_INVALID_PARAMETER;
  if (width != kBufferWidth) return size == token->Size() ? token : EFI_INVALID_PARAMETER;
  if (!token->word.IsBuffer()) return EFI_INVALID_PARAMETER;
  if (size <= token->MaximumSize()) return token;
  size = token->MaximumSize();
  return EFI_INVALID_PARAMETER;
}

Result<void> Database::StoreValue(const Token& token, Bytes value) {
  if (token.word.Kind() == Storage::kVpd) return EFI_INVALID_PARAMETER;
  if (!LivesInImage(token)) return EFI_NOT_FOUND;
  MemoryMove(TRY(token.image->ValueOf(token.word, value.size())), value);
  token.SetSize(value.size());
  return {};
}

Database::ExtendedToken Database::ExtendedAt(size_t position) const {
  const bool in_pei = position < PeiImage().ExtendedCount();
  const Image& image = in_pei ? PeiImage() : DxeImage();
  const ExTokenMapEntry entry = image.MapEntry(in_pei ? position : position - PeiImage().ExtendedCount());
  return {image.GuidAt(entry.guid_index), entry};
}

Result<size_t> Database::FindInSpace(const EFI_GUID& space, size_t start) const {
  for (size_t position = start; position < ExtendedCount(); ++position) {
    if (ExtendedAt(position).IsIn(space)) return position;
  }
  return EFI_NOT_FOUND;
}

Result<size_t> Database::FindExtended(const EFI_GUID& space, size_t extended_number) const {
  size_t position = TRY(FindInSpace(space, 0));
  while (ExtendedAt(position).entry.extended_number != extended_number) {
    position = TRY(FindInSpace(space, position + 1));
  }
  return position;
}

size_t Database::TokenFromExNumber(const EFI_GUID* space, size_t extended_number) const {
  if (space == nullptr) return EFI_PCD_INVALID_TOKEN_NUMBER;
  const auto position = FindExtended(*space, extended_number);
  return position ? ExtendedAt(*position).entry.token : EFI_PCD_INVALID_TOKEN_NUMBER;
}

bool Database::IsPlain(size_t number) const {
  const auto token = LookupLocalToken(number);
  return token && !token->IsExtended();
}

Result<void> Database::NextPlainToken(size_t& number) const {
  if (number != EFI_PCD_INVALID_TOKEN_NUMBER && !IsPlain(number)) return EFI_NOT_FOUND;
  while (++number <= TokenCount()) {
    if (IsPlain(number)) return {};
  }
  number = EFI_PCD_INVALID_TOKEN_NUMBER;
  return EFI_NOT_FOUND;
}

Result<void> Database::NextExNumberInMap(const EFI_GUID& space, size_t& number) const {
  const size_t start = number == EFI_PCD_INVALID_TOKEN_NUMBER ? 0 : TRY(FindExtended(space, number)) + 1;
  number = EFI_PCD_INVALID_TOKEN_NUMBER;
  number = ExtendedAt(TRY(FindInSpace(space, start))).entry.extended_number;
  return {};
}

Result<void> Database::GetNextToken(const EFI_GUID* space, size_t& number) const {
  return space == nullptr ? NextPlainToken(number) : NextExNumberInMap(*space, number);
}

// A space stands where its first token does.
Result<void> Database::GetNextTokenSpace(const EFI_GUID*& space) const {
  const size_t start = space == nullptr ? 0 : TRY(FindInSpace(*space, 0)) + 1;
  for (size_t position = start; position < ExtendedCount(); ++position) {
    space = ExtendedAt(position).space;
    if (space != nullptr && TRY(FindInSpace(*space, 0)) == position) return {};
  }
  space = nullptr;
  return EFI_NOT_FOUND;
}

Result<TokenDescription> Database::Describe(const EFI_GUID* space, size_t number) const {
  if (space == nullptr) {
    if (number == EFI_PCD_INVALID_TOKEN_NUMBER) return TokenDescription();
    if (!IsPlain(number)) return EFI_NOT_FOUND;
    return DescribeToken(TRY(LookupLocalToken(number)));
  }
  if (number == EFI_PCD_INVALID_TOKEN_NUMBER) {
    return DescribeSpaceOf(TRY(LookupLocalToken(ExtendedAt(TRY(FindInSpace(*space, 0))).entry.token)));
  }
  return DescribeToken(TRY(LookupLocalToken(TokenFromExNumber(space, number))));
}

}  // namespace lumvo::pcd
