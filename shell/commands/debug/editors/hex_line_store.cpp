// The hex editor's bytes and their screen layout.
#include "shell/commands/debug/editors/hex_line_store.h"

#include "base/print/text_builder.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

// The blank column between the two halves, counted from the first byte's column.
constexpr size_t kMiddleGap = 24;

}  // namespace

// Maps between byte positions, lines of sixteen and screen columns, and holds the bytes themselves
// in one contiguous buffer. Drawing and pointer handling share the same column arithmetic, so
// FormatHexLine, ColumnToByteIndex and ByteScreenColumn must change together. Lines and byte
// columns count from 1, offsets from 0.
ByteUnderColumn ColumnToByteIndex(size_t screen_column) {
  if (screen_column < kFirstByteColumn) return {0, false};
  size_t place = screen_column - kFirstByteColumn;
  if (place == kMiddleGap) return {0, false};
  // Leaving out the middle blank makes every byte three places wide: screen column 35 gives place
  // 25, then 24, which is the high digit of byte 9.
  if (place > kMiddleGap) --place;
  const size_t byte_column = place / 3 + 1;
  if (byte_column > kBytesPerLine) return {0, false};
  switch (place % 3) {
    case 0: return {byte_column, true};
    case 1: return {byte_column, false};
    default: return {0, false};
  }
}

PointerByte ByteUnderPointer(size_t screen_column) {
  const size_t column = std::clamp(screen_column, kFirstByteColumn, kLastByteColumn);
  if (const ByteUnderColumn byte = ColumnToByteIndex(column); byte.byte_column != 0)
    return {byte.byte_column, byte.high};
  // The blank after a byte, or the one between the halves.
  size_t place = column - kFirstByteColumn;
  // Both blanks between the halves lead to byte 9: columns 33 and 34 both end up as place 23, and
  // 23 / 3 + 2 is 9.
  if (place >= kMiddleGap) --place;
  return {std::min(place / 3 + 2, kBytesPerLine), true};
}

Result<String> FormatHexLine(uint64_t offset, Bytes bytes) {
  TextBuilder line;
  line.AppendFormat(u"%8lX ", offset);
  for (size_t i = 0; i < kBytesPerLine; ++i) {
    if (i == kBytesPerLine / 2) line.Append(u' ');
    if (i < bytes.size()) {
      line.AppendFormat(u"%02X ", bytes[i]);
    } else {
      line.Append(u' ', 3);
    }
  }
  // Pads up to the character column, so that a short line's characters start where a full line's
  // do.
  line.Append(u' ', kCharacterColumn - 1 - line.View().size());
  for (const uint8_t byte : bytes) line.Append(byte < 0x20 ? u'.' : static_cast<CHAR16>(byte));
  line.Append(u' ', kBytesPerLine - bytes.size());
  return line.Finish();
}

bool HexSelection::IsInSelection(size_t line, size_t screen_column) const {
  if (!IsSet()) return false;
  const size_t first_line = (start - 1) / kBytesPerLine + 1;
  const size_t last_line = (end - 1) / kBytesPerLine + 1;
  if (line < first_line || line > last_line) return false;
  const size_t first = line == first_line ? (start - 1) % kBytesPerLine + 1 : 1;
  const size_t last = line == last_line ? (end - 1) % kBytesPerLine + 1 : kBytesPerLine;
  return screen_column >= ByteScreenColumn(first) && screen_column <= ByteScreenColumn(last) + 1;
}

Bytes HexLineStore::LineBytes(size_t line) const {
  const size_t start = (line - 1) * kBytesPerLine;
  if (start >= bytes_.size()) return {};
  return bytes_.View().subspan(start, std::min(kBytesPerLine, bytes_.size() - start));
}

Result<void> HexLineStore::Insert(size_t offset, Bytes bytes) {
  // The result is built apart and moved in last, so running out of memory leaves the old bytes
  // whole. The offset must not exceed the size.
  Buffer joined;
  TRY(joined.Reserve(bytes_.size() + bytes.size()));
  TRY(joined.AppendAll(bytes_.View().first(offset)));
  TRY(joined.AppendAll(bytes));
  TRY(joined.AppendAll(bytes_.View().subspan(offset)));
  bytes_ = std::move(joined);
  return {};
}

Result<Buffer> HexLineStore::Remove(size_t offset, size_t count) {
  // Comparing with the space left, instead of adding offset and count, cannot overflow.
  if (offset > bytes_.size() || count > bytes_.size() - offset) return EFI_INVALID_PARAMETER;
  // Copied before erasing, so that a failed copy removes nothing.
  Buffer removed = TRY(Buffer::CopyOf(bytes_.View().subspan(offset, count)));
  bytes_.Erase(offset, count);
  return removed;
}

}  // namespace lumvo::shell::commands::debug::editors
