// The hex editor's cursor, keys, edits and pointer over its bytes.
#include "shell/commands/debug/editors/hex_buffer.h"

#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::debug::editors {

// Keeps a cursor, counted in lines and byte columns from 1, in step with the bytes in store_ while
// keys, pastes and the pointer change them. Keys enter through HandleHexKey, which either moves
// the cursor or goes on to TypeDigit or DeleteHexRange, and returns a HexChange that tells what to
// draw again. Every cursor move ends in MoveHexCursorTo, so the row window follows. Edits change
// the store first and then place the cursor, because line lengths come from the store.
void HexBuffer::TakeBytes(Buffer bytes) {
  store_ = HexLineStore(std::move(bytes));
  rows_ = {};
  column_ = 1;
  high_ = true;
  modified = false;
}

// Nothing is checked here: callers pass an existing line and a column no further than one past its
// last byte, since Offset() is computed straight from the two.
void HexBuffer::MoveHexCursorTo(size_t row, size_t column, bool high) {
  rows_.MoveTo(row, screen_rows_);
  column_ = column;
  high_ = high;
}

void HexBuffer::MoveVertically(size_t row) {
  const size_t count = store_.CountOf(row);
  // Only the last line can be short. Going down from column 16 to a line of 3 bytes lands on
  // column 4, the place for appending; on a longer line the column and the digit stay.
  if (count < column_) {
    MoveHexCursorTo(row, count + 1, true);
  } else {
    MoveHexCursorTo(row, column_, high_);
  }
}

Result<HexChange> HexBuffer::HandleHexKey(const EFI_INPUT_KEY& key) {
  // The title bar and the last row hold no bytes, so a screen of 25 rows pages by 23.
  const size_t page = screen_rows_ - 2;
  const size_t count = RowCount();
  const size_t last = store_.LineCount();
  switch (key.ScanCode) {
    case SCAN_NULL: break;
    case SCAN_UP:
      if (Row() > 1) MoveVertically(Row() - 1);
      return HexChange{};
    case SCAN_DOWN:
      if (Row() < last) MoveVertically(Row() + 1);
      return HexChange{};
    case SCAN_RIGHT:
      // Past the last byte there is nowhere further to go; the cursor is already where a digit
      // would append.
      if (column_ > count) return HexChange{};
      if (column_ == kBytesPerLine) {
        if (Row() < last) MoveHexCursorTo(Row() + 1, 1, true);
      } else {
        MoveHexCursorTo(Row(), column_ + 1, true);
      }
      return HexChange{};
    case SCAN_LEFT:
      if (column_ > 1) {
        MoveHexCursorTo(Row(), column_ - 1, true);
      } else if (Row() > 1) {
        // A line with another after it is full, so column 16 of the previous line has a byte.
        MoveHexCursorTo(Row() - 1, kBytesPerLine, true);
      }
      return HexChange{};
    case SCAN_HOME: MoveHexCursorTo(Row(), 1, true); return HexChange{};
    case SCAN_END:
      if (count == kBytesPerLine) {
        // A full line has no column after its last byte, so End stops on the low digit of byte 16.
        MoveHexCursorTo(Row(), kBytesPerLine, false);
      } else {
        MoveHexCursorTo(Row(), count + 1, true);
      }
      return HexChange{};
    // The step is limited before subtracting, as the row is unsigned: from row 10 with a page of
    // 23 it takes off 9 and stops at row 1.
    case SCAN_PAGE_UP: MoveVertically(Row() - std::min(page, Row() - 1)); return HexChange{};
    case SCAN_PAGE_DOWN: MoveVertically(std::min(Row() + page, last)); return HexChange{};
    case SCAN_DELETE:
      if (Offset() >= Size()) return HexChange{};
      TRY(DeleteHexRange(Offset(), 1));
      return HexChange{.kind = HexChange::Kind::kAll};
    default: return HexChange{.kind = HexChange::Kind::kUnknownKey};
  }
  const CHAR16 c = key.UnicodeChar;
  if (c == CHAR_BACKSPACE) {
    if (Offset() == 0) return HexChange{};
    TRY(DeleteHexRange(Offset() - 1, 1));
    return HexChange{.kind = HexChange::Kind::kAll};
  }
  if (IsHexDigitChar(c)) return TypeDigit(HexDigitValue(c));
  // Other printable characters, Tab and line ends are swallowed silently; what remains is reported
  // as an unknown key.
  if (c == CHAR_TAB || c == CHAR_CARRIAGE_RETURN || c == CHAR_LINEFEED || (c >= u' ' && c <= 0x7F)) return HexChange{};
  return HexChange{.kind = HexChange::Kind::kUnknownKey};
}

// A digit shifts into the byte under the cursor from the right; after the last byte it adds one.
Result<HexChange> HexBuffer::TypeDigit(uint8_t digit) {
  constexpr size_t kDigitBits = 4;
  modified = true;
  HexChange change{.kind = HexChange::Kind::kLine, .line = Row()};
  if (column_ > RowCount()) {
    // The column lies past the row's bytes only at the very end, so Size() equals the cursor's
    // offset. Typing 3 there adds 03, and the cursor goes to its low digit for the next key.
    TRY(store_.Insert(Size(), BytesOf(digit)));
    // A full line adds the empty one after it.
    if (RowCount() == kBytesPerLine) change.kind = HexChange::Kind::kAll;
    MoveHexCursorTo(Row(), column_, false);
    return change;
  }
  const size_t offset = Offset();
  // The cast drops the old high digit: on 12h, typing 3 stores 23h and typing 4 then stores 34h.
  // Only the second digit moves on to the next byte.
  store_.Set(offset, static_cast<uint8_t>(store_.At(offset) << kDigitBits | digit));
  if (high_) {
    MoveHexCursorTo(Row(), column_, false);
  } else if (column_ == kBytesPerLine) {
    MoveHexCursorTo(Row() + 1, 1, true);
  } else {
    MoveHexCursorTo(Row(), column_ + 1, true);
  }
  return change;
}

Result<Buffer> HexBuffer::DeleteHexRange(size_t offset, size_t count) {
  const size_t cursor = Offset();
  Buffer removed = TRY(store_.Remove(offset, count));
  // With 4 bytes removed at offset 4, a cursor at 20 goes to 16, one at 5 goes to 4, and one at 2
  // stays.
  if (cursor >= offset + count) {
    MoveToOffset(cursor - count);
  } else if (cursor >= offset) {
    MoveToOffset(offset);
  }
  modified = true;
  return removed;
}

Result<void> HexBuffer::Paste(Bytes bytes) {
  const size_t offset = Offset();
  TRY(store_.Insert(offset, bytes));
  // The offset is the same as before, but the cursor goes back to the high digit. A failed
  // insertion returns earlier, with cursor and modified flag untouched.
  MoveToOffset(offset);
  modified = true;
  return {};
}

void HexBuffer::FollowPointer(bool left_button, size_t line, PointerByte byte) {
  const size_t size = Size();
  if (!left_button) {
    // A drag that ends fixes the selection; one that ended before its start has no end.
    if (drag_.down && drag_.dragged && size == 0) selection = {};
    drag_.down = false;
    return;
  }
  const size_t old_position = Offset() + 1;
  const size_t row = std::min(line, store_.LineCount());
  const size_t count = store_.CountOf(row);
  if (byte.byte_column > count) {
    MoveHexCursorTo(row, count + 1, true);
  } else {
    MoveHexCursorTo(row, byte.byte_column, byte.high);
  }
  const size_t position = Offset() + 1;
  // The first report of a held button only notes where the drag may start; an earlier selection
  // stays until the pointer reaches another byte.
  if (!drag_.down) {
    drag_ = {.down = true, .dragged = false, .position = position};
    return;
  }
  if (position == old_position && !drag_.dragged) return;
  if (!drag_.dragged) {
    drag_.dragged = true;
    // The cursor may stand one past the last byte, so the start is cut to the size; 0 marks that
    // there is nothing to select.
    selection = {.start = size == 0 ? 0 : std::min(drag_.position, size), .end = 0};
  }
  // The end follows the cursor, within the bytes, and is not set while it lies before the start.
  selection.end = position >= selection.start && selection.start != 0 ? std::min(position, size) : 0;
}

}  // namespace lumvo::shell::commands::debug::editors
