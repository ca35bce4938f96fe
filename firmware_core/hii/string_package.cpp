// Parses the blocks of a string package into a table by id, and writes a changed table out again as plain blocks.
#include "firmware_core/hii/string_package.h"

namespace lumvo::firmware_core::hii {
namespace {

// The low bits of the types of all blocks that hold strings.
constexpr uint8_t kHasFont = EFI_HII_SIBT_STRING_SCSU_FONT - EFI_HII_SIBT_STRING_SCSU;
constexpr uint8_t kHasCount = EFI_HII_SIBT_STRINGS_SCSU - EFI_HII_SIBT_STRING_SCSU;
constexpr uint8_t kIsWide = EFI_HII_SIBT_STRING_UCS2 - EFI_HII_SIBT_STRING_SCSU;

constexpr EFI_STRING_ID kLanguageNameId = 1;

template <class Length>
Result<void> SkipExtendedBlock(ByteReader& reader) {
  constexpr size_t kHeaderSize = 2 * sizeof(uint8_t) + sizeof(Length);
  TRY(reader.Skip(sizeof(uint8_t)));
  const size_t length = TRY(reader.Read<Length>());
  if (length < kHeaderSize) return EFI_INVALID_PARAMETER;
  return reader.Skip(length - kHeaderSize);
}

}  // namespace

Result<StringPackage> StringPackage::Parse(Package package) {
  StringPackage strings;
  strings.package_ = TRY(Buffer::CopyOf(package.bytes()));
  ByteReader reader(strings.package_);
  const auto header = TRY(reader.Read<EFI_HII_STRING_PACKAGE_HDR>());
  strings.languages_ = TRY(AsciiString::From(TRY(reader.ReadTerminatedAscii())));
  if (header.StringInfoOffset < reader.Position()) return EFI_INVALID_PARAMETER;
  TRY(reader.Seek(header.StringInfoOffset));
  while (true) {
    const auto type = TRY(reader.Read<uint8_t>());
    if (type == EFI_HII_SIBT_END) return strings;
    TRY(strings.ReadBlock(type, reader));
    if (strings.LastId() > UINT16_MAX) return EFI_INVALID_PARAMETER;
  }
}

Result<void> StringPackage::ReadBlock(uint8_t type, ByteReader& reader) {
  if (type >= EFI_HII_SIBT_STRING_SCSU && type <= EFI_HII_SIBT_STRINGS_UCS2_FONT) return ReadStrings(type, reader);
  switch (type) {
    case EFI_HII_SIBT_DUPLICATE: return AppendCopy(Find(TRY(reader.Read<EFI_STRING_ID>())).value_or(Bytes()));
    case EFI_HII_SIBT_SKIP1: return SkipIds(TRY(reader.Read<uint8_t>()));
    case EFI_HII_SIBT_SKIP2: return SkipIds(TRY(reader.Read<uint16_t>()));
    case EFI_HII_SIBT_EXT1: return SkipExtendedBlock<uint8_t>(reader);
    case EFI_HII_SIBT_EXT2: return SkipExtendedBlock<uint16_t>(reader);
    case EFI_HII_SIBT_EXT4: return SkipExtendedBlock<uint32_t>(reader);
    default: return EFI_INVALID_PARAMETER;
  }
}

Result<void> StringPackage::ReadStrings(uint8_t type, ByteReader& reader) {
  if ((type & kHasFont) != 0) TRY(reader.Skip(sizeof(uint8_t)));
  for (size_t count = (type & kHasCount) != 0 ? TRY(reader.Read<uint16_t>()) : 1; count > 0; --count) {
    if ((type & kIsWide) != 0) {
      const Bytes rest = reader.Rest();
      TRY(entries_.Append({.text = rest.first(TRY(reader.ReadTerminatedText()).size() + sizeof(CHAR16))}));
    } else {
      const String wide = TRY(Widen(TRY(reader.ReadTerminatedAscii())));
      TRY(AppendCopy(wide.View().BytesWithTerminator()));
    }
  }
  return {};
}

Result<void> StringPackage::SkipIds(size_t count) { return entries_.Resize(entries_.size() + count); }

Result<void> StringPackage::AppendCopy(Bytes text) {
  Buffer own = TRY(Buffer::CopyOf(text));
  return entries_.Append({.text = own, .own = std::move(own)});
}

Result<StringPackage> StringPackage::Create(AsciiText language, Text language_name) {
  StringPackage strings;
  strings.languages_ = TRY(AsciiString::From(language));
  const String name = TRY(String::From(language_name));
  TRY(strings.Set(kLanguageNameId, name));
  return strings;
}

AsciiText StringPackage::PrimaryLanguage() const {
  AsciiText rest = languages_.View();
  return TakeField(rest, ';');
}

TerminatedAscii StringPackage::SecondaryLanguages() const {
  return languages_.View().From(std::min(PrimaryLanguage().size() + 1, languages_.size()));
}

std::optional<Bytes> StringPackage::Find(EFI_STRING_ID id) const {
  if (id == 0 || id > LastId() || entries_[id - 1].text.empty()) return std::nullopt;
  return entries_[id - 1].text;
}

Result<void> StringPackage::Set(EFI_STRING_ID id, TerminatedText text) {
  Buffer own = TRY(Buffer::CopyOf(text.BytesWithTerminator()));
  if (id > LastId()) TRY(entries_.Resize(id));
  Entry& entry = entries_[id - 1];
  MemoryZero(entry.own);  // It may have been a password.
  entry = {.text = own, .own = std::move(own)};
  changed_ = true;
  return {};
}

Result<void> StringPackage::AddTo(PackageListBuilder& list) const {
  if (!changed_) {
    list.Add(package_);
    return {};
  }
  BufferBuilder blocks;
  for (const Entry& entry : entries_) {
    if (entry.text.empty()) {
      blocks.Write(EFI_HII_SIBT_SKIP1).Write(uint8_t{1});
    } else {
      blocks.Write(EFI_HII_SIBT_STRING_UCS2).WriteBytes(entry.text);
    }
  }
  blocks.Write(EFI_HII_SIBT_END);

  const Bytes languages = languages_.View().BytesWithTerminator();
  const auto header_size = static_cast<uint32_t>(sizeof(EFI_HII_STRING_PACKAGE_HDR) + languages.size());
  const EFI_HII_STRING_PACKAGE_HDR header{
      .HdrSize = header_size, .StringInfoOffset = header_size, .LanguageName = kLanguageNameId};
  list.Add(TRY(BuildPackage(EFI_HII_PACKAGE_STRINGS,
                            {BytesOf(header).subspan(sizeof(header.Header)), languages, TRY(blocks.Finish())})));
  return {};
}

}  // namespace lumvo::firmware_core::hii
