// convert_font FONT OUTPUT: turns a PCF font of 8 by 16 pixels into the rows of the screen's glyph table.
#include <format>

#include "base/memory/byte_reader.h"
#include "tools/common/files.h"
#include "tools/common/run_tool.h"

namespace lumvo::tools::font {
namespace {

constexpr size_t kGlyphRows = 16;

// Latin letters, punctuation, the euro sign, arrows, and box and block drawing.
constexpr std::pair<char16_t, char16_t> kWanted[] = {
    {0x0020, 0x007E}, {0x00A0, 0x017F}, {0x2010, 0x2026}, {0x20AC, 0x20AC}, {0x2190, 0x2195}, {0x2500, 0x25FF},
};

enum class TableType : uint32_t { kBitmaps = 1 << 3, kEncodings = 1 << 5 };

struct TableEntry {
  TableType type;
  uint32_t format;
  uint32_t size;
  uint32_t offset;
};

// Big-endian bytes and bits, with each row padded to four bytes: how Debian builds every such font.
constexpr uint32_t kExpectedFormat = 0xE;
constexpr size_t kRowSize = 4;

template <class T>
T Checked(Result<T> result) {
  if (!result) throw std::runtime_error("the font is not a PCF font of the expected form");
  return *result;
}

// What follows the table's own copy of its format.
Result<Bytes> FindTable(Bytes font, TableType type) {
  ByteReader reader(font);
  if (TRY(reader.Read<uint32_t>()) != "\1fcp"_signature) return EFI_UNSUPPORTED;
  for (auto count = TRY(reader.Read<uint32_t>()); count > 0; --count) {
    const auto entry = TRY(reader.Read<TableEntry>());
    if (entry.type != type || entry.format != kExpectedFormat) continue;
    TRY(reader.Seek(entry.offset + sizeof(entry.format)));
    return reader.Rest();
  }
  return EFI_NOT_FOUND;
}

Result<uint16_t> GlyphIndex(Bytes encodings, char16_t c) {
  constexpr uint16_t kNoGlyph = 0xFFFF;
  ByteReader reader(encodings);
  const auto first_column = TRY(reader.ReadBigEndian<uint16_t>());
  const auto last_column = TRY(reader.ReadBigEndian<uint16_t>());
  const auto first_row = TRY(reader.ReadBigEndian<uint16_t>());
  TRY(reader.Skip(2 * sizeof(uint16_t)));  // The last row and the default character.
  const size_t place = (c / 256 - first_row) * (last_column - first_column + 1) + c % 256 - first_column;
  TRY(reader.Skip(place * sizeof(uint16_t)));
  const auto index = TRY(reader.ReadBigEndian<uint16_t>());
  if (index == kNoGlyph) return EFI_NOT_FOUND;
  return index;
}

Result<Bytes> GlyphBitmap(Bytes bitmaps, uint16_t index) {
  constexpr size_t kSizesOfEachPadding = 4 * sizeof(uint32_t);
  ByteReader reader(bitmaps);
  const auto count = TRY(reader.ReadBigEndian<uint32_t>());
  const Bytes offsets = TRY(reader.Take(count * sizeof(uint32_t)));
  TRY(reader.Skip(kSizesOfEachPadding + std::byteswap(TRY(ReadAt<uint32_t>(offsets, index * sizeof(uint32_t))))));
  return reader.Take(kGlyphRows * kRowSize);
}

std::string GlyphTable(Bytes font) {
  const Bytes encodings = Checked(FindTable(font, TableType::kEncodings));
  const Bytes bitmaps = Checked(FindTable(font, TableType::kBitmaps));
  std::string table;
  for (const auto& [first, last] : kWanted) {
    for (char16_t c = first; c <= last; ++c) {
      const auto index = GlyphIndex(encodings, c);
      if (!index) continue;
      const Bytes bitmap = Checked(GlyphBitmap(bitmaps, *index));
      table += std::format("{{{}, {{", int{c});
      for (size_t row = 0; row < kGlyphRows; ++row) table += std::format("{},", bitmap[row * kRowSize]);
      table += "}},\n";
    }
  }
  return table;
}

}  // namespace
}  // namespace lumvo::tools::font

int main(int count, char** words) {
  using namespace lumvo::tools;
  return RunTool(count, words, {"FONT", "OUTPUT"}, [](const Arguments& arguments) {
    WriteFileIfChanged(arguments[1], lumvo::BytesOf(font::GlyphTable(ReadFile(arguments[0]))));
  });
}
