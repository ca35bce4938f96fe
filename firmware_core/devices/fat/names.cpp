// Encodes, decodes and compares FAT's names.
#include "firmware_core/devices/fat/names.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/memory/sizes.h"
#include "firmware_core/devices/collation/characters.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

using collation::ToLower;
using collation::ToUpper;
using NamePiece = std::array<CHAR16, LongNameEntry::kCharacters>;

constexpr CHAR16 kPieceFiller = 0xFFFF;
constexpr uint32_t kNumberedAliases = 4;

bool IsLongNameCharacter(CHAR16 c) { return c >= u' ' && !Text(u"\"*/:<>?\\|").contains(c); }
bool IsShortNameCharacter(CHAR16 c) { return c <= u'~' && IsLongNameCharacter(c) && !Text(u" +,.;=[]").contains(c); }

AsciiText WithoutPadding(AsciiText field) { return field.substr(0, field.find_last_not_of(' ') + 1); }

void AppendField(Name& name, AsciiText field, bool lower_case) {
  for (const uint8_t byte : BytesOf(field)) {
    // A damaged entry must not yield a name that reads as a path.
    const CHAR16 c = IsLongNameCharacter(byte) ? byte : u'_';
    name.Append(lower_case ? ToLower(c) : c);
  }
}

uint8_t ChecksumOf(const ShortName& name) {
  uint8_t sum = 0;
  for (const uint8_t byte : BytesOf(name)) sum = static_cast<uint8_t>(std::rotr(sum, 1) + byte);
  return sum;
}

NamePiece PieceOf(const LongNameEntry& entry) {
  NamePiece piece;
  ByteWriter(MutableBytesOf(piece)).Write(entry.Name1).Write(entry.Name2).Write(entry.Name3);
  return piece;
}

void SetPiece(LongNameEntry& entry, const NamePiece& piece) {
  const Bytes bytes = BytesOf(piece);
  MemoryMove(entry.Name1, bytes.first(sizeof(entry.Name1)));
  MemoryMove(entry.Name2, bytes.subspan(sizeof(entry.Name1), sizeof(entry.Name2)));
  MemoryMove(entry.Name3, bytes.last(sizeof(entry.Name3)));
}

// Writes as much of the text as fits, in the characters that short names allow. Gives how many that were.
size_t FillField(std::span<char> field, Text text) {
  size_t length = 0;
  for (const CHAR16 c : text) {
    if (length == field.size()) break;
    if (c != u' ' && c != u'.') field[length++] = IsShortNameCharacter(c) ? static_cast<char>(ToUpper(c)) : '_';
  }
  return length;
}

// The short name that is closest to a name. Gives the length of its base.
size_t SetBasisName(DirectoryEntry& entry, Text name) {
  name = TrimStart(name, u". ");
  const Text base = name.substr(0, name.rfind(u'.'));
  entry.Name.fill(' ');
  entry.CaseFlags = 0;
  FillField(std::span(entry.Name).subspan(kShortBaseLength), name.substr(base.size()));
  return FillField(std::span(entry.Name).first(kShortBaseLength), base);
}

}  // namespace

Text TrimName(Text name) { return IsDotName(name) ? name : TrimEnd(TrimStart(name), u". "); }

bool IsDotName(Text name) { return name == u"." || name == u".."; }

bool IsLegalName(Text name) {
  return !name.empty() && name.size() <= kLongestName && !IsDotName(name) &&
         std::all_of(name.begin(), name.end(), IsLongNameCharacter);
}

bool SameName(Text first, Text second) {
  return std::equal(first.begin(), first.end(), second.begin(), second.end(),
                    [](CHAR16 a, CHAR16 b) { return ToUpper(a) == ToUpper(b); });
}

// FNV-1a, folded so that the low bits depend on all the others.
uint32_t HashName(Text name) {
  constexpr uint32_t kBasis = 0x811C'9DC5, kPrime = 0x0100'0193;
  uint32_t hash = kBasis;
  for (const CHAR16 c : name) hash = (hash ^ ToUpper(c)) * kPrime;
  return hash ^ hash >> 16;
}

Name ShortNameOf(const DirectoryEntry& entry) {
  ShortName stored = entry.Name;
  if (stored[0] == DirectoryEntry::kEscapedFreeMark) stored[0] = DirectoryEntry::kFreeMark;
  const AsciiText fields(stored.data(), stored.size());
  const AsciiText base = WithoutPadding(fields.substr(0, kShortBaseLength));
  const AsciiText extension = WithoutPadding(fields.substr(kShortBaseLength));
  Name name;
  AppendField(name, base.empty() ? "_" : base, (entry.CaseFlags & DirectoryEntry::kLowerCaseBase) != 0);
  if (!extension.empty()) name.Append(u'.');
  AppendField(name, extension, (entry.CaseFlags & DirectoryEntry::kLowerCaseExtension) != 0);
  return name;
}

std::optional<LongName> LongNameOf(std::span<const DirectoryEntry> entries) {
  const uint8_t checksum = ChecksumOf(entries.back().Name);
  LongName found;
  for (size_t ordinal = 1; ordinal < entries.size() && ordinal <= kMostLongNameEntries; ++ordinal) {
    const DirectoryEntry& slot = entries[entries.size() - 1 - ordinal];
    const auto entry = std::bit_cast<LongNameEntry>(slot);
    if (!slot.IsLongName() || entry.Checksum != checksum || (entry.Ordinal & ~LongNameEntry::kLast) != int(ordinal))
      break;
    const NamePiece piece = PieceOf(entry);
    for (const CHAR16 c : BoundedText(piece.data(), piece.size())) found.name.Append(c);
    if ((entry.Ordinal & LongNameEntry::kLast) == 0) continue;
    found.entry_count = ordinal;
    if (IsLegalName(found.name)) return found;
    break;
  }
  return std::nullopt;
}

bool TrySetShortName(DirectoryEntry& entry, Text name) {
  constexpr uint8_t kBase = DirectoryEntry::kLowerCaseBase, kExtension = DirectoryEntry::kLowerCaseExtension;
  constexpr uint8_t kCases[] = {0, kBase, kExtension, kBase | kExtension};
  SetBasisName(entry, name);
  for (const uint8_t flags : kCases) {
    entry.CaseFlags = flags;
    if (Text(ShortNameOf(entry)) == name) return true;
  }
  return false;
}

void SetAlias(DirectoryEntry& entry, Text name, uint32_t attempt) {
  constexpr size_t kTailLength = 2, kHashDigits = 5;
  size_t length = SetBasisName(entry, name);
  if (attempt == 0 && SameName(ShortNameOf(entry), name)) return;

  length = std::min(length, kShortBaseLength - kTailLength);
  if (attempt >= kNumberedAliases) {
    // Counting on would take as many attempts as there are similar names.
    length = 1;
    for (uint32_t digits = HashName(name) + attempt; length <= kHashDigits; digits /= 16) {
      entry.Name[length++] = "0123456789ABCDEF"[digits % 16];
    }
  }
  entry.Name[length++] = '~';
  entry.Name[length++] = static_cast<char>('1' + (attempt < kNumberedAliases ? attempt : 0));
  std::fill(entry.Name.begin() + length, entry.Name.begin() + kShortBaseLength, ' ');
}

size_t CountLongNameEntries(Text name) { return DivideRoundingUp(name.size(), LongNameEntry::kCharacters); }

void SetLongName(std::span<DirectoryEntry> entries, Text name) {
  const size_t count = entries.size() - 1;
  for (size_t ordinal = 1; ordinal <= count; ++ordinal) {
    NamePiece piece;
    piece.fill(kPieceFiller);
    const size_t length = name.copy(piece.data(), piece.size(), (ordinal - 1) * piece.size());
    if (length < piece.size()) piece[length] = 0;
    LongNameEntry entry{.Ordinal = static_cast<uint8_t>(ordinal == count ? ordinal | LongNameEntry::kLast : ordinal),
                        .Checksum = ChecksumOf(entries.back().Name)};
    SetPiece(entry, piece);
    entries[count - ordinal] = std::bit_cast<DirectoryEntry>(entry);
  }
}

Name DecodeLabel(const ShortName& label) {
  Name name;
  AppendField(name, WithoutPadding(BoundedText(label.data(), label.size())), /*lower_case=*/false);
  return name;
}

Result<ShortName> EncodeLabel(Text label) {
  ShortName field;
  field.fill(' ');
  if (label.size() > field.size()) return EFI_INVALID_PARAMETER;
  for (size_t index = 0; index < label.size(); ++index) {
    if (label[index] != u' ' && !IsShortNameCharacter(label[index])) return EFI_INVALID_PARAMETER;
    field[index] = static_cast<char>(label[index]);
  }
  return field;
}

}  // namespace lumvo::firmware_core::devices::fat
