// The hex editor's bytes seen as lines of sixteen, and where they stand on the screen. Nothing here draws.
#pragma once

#include "base/containers/buffer.h"
#include "base/text/string.h"

namespace lumvo::shell::commands::debug::editors {

inline constexpr size_t kBytesPerLine = 16;

// Screen columns of a line: the offset, two halves of eight bytes, and the bytes as characters.
inline constexpr size_t kFirstByteColumn = 10;
inline constexpr size_t kLastByteColumn = 57;
inline constexpr size_t kCharacterColumn = 60;

// Where the high digit of byte column 1..16 is.
constexpr size_t ByteScreenColumn(size_t byte_column) {
  return byte_column <= kBytesPerLine / 2 ? 3 * byte_column + 7 : 3 * byte_column + 8;
}

// The byte column under a screen column, and whether it is on the high digit; column 0 between bytes.
struct ByteUnderColumn {
  size_t byte_column;
  bool high;
};
ByteUnderColumn ColumnToByteIndex(size_t screen_column);

// The same for the mouse pointer, within the columns of the bytes: between two bytes it is on the next one's high
// digit.
struct PointerByte {
  size_t byte_column;
  bool high;
};
PointerByte ByteUnderPointer(size_t screen_column);

// The line's text, 75 columns: "%8X ", the bytes, and the characters, a byte below 20h shown as ".".
Result<String> FormatHexLine(uint64_t offset, Bytes bytes);

// A selection of bytes by 1-based position, 0 for an end that is not set.
struct HexSelection {
  size_t start = 0;
  size_t end = 0;

  bool IsSet() const { return start != 0 && end != 0; }
  // Whether the screen column lies on the selection on this line, from a byte's high digit to its last low digit.
  bool IsInSelection(size_t line, size_t screen_column) const;
};

class HexLineStore {
 public:
  explicit HexLineStore(Buffer bytes = {}) : bytes_(std::move(bytes)) {}

  size_t GetHexBufferSize() const { return bytes_.size(); }
  Bytes View() const { return bytes_.View(); }

  // There is always a line after the last full one.
  size_t LineCount() const { return bytes_.size() / kBytesPerLine + 1; }
  Bytes LineBytes(size_t line) const;
  size_t CountOf(size_t line) const { return LineBytes(line).size(); }

  uint8_t At(size_t offset) const { return bytes_[offset]; }
  void Set(size_t offset, uint8_t value) { bytes_[offset] = value; }
  Result<void> Insert(size_t offset, Bytes bytes);

  // The range must lie within the bytes; gives them.
  Result<Buffer> Remove(size_t offset, size_t count);

 private:
  Buffer bytes_;
};

}  // namespace lumvo::shell::commands::debug::editors
