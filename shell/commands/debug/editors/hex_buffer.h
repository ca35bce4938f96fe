// The hex editor's state without the screen: the bytes, the cursor on them and the window over them, the selection,
// and what the keys and the pointer do to them. Nothing here draws.
#pragma once

#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/hex_line_store.h"

namespace lumvo::shell::commands::debug::editors {

// What a key did to the bytes, and so what must be drawn again or said.
struct HexChange {
  enum class Kind : uint8_t { kNone, kLine, kAll, kUnknownKey };
  Kind kind = Kind::kNone;
  size_t line = 0;  // For kLine.
};

class HexBuffer {
 public:
  explicit HexBuffer(size_t screen_rows) : screen_rows_(screen_rows) {}

  // New bytes, unmodified, with the cursor on the first. The selection stays, and so does a drag.
  void TakeBytes(Buffer bytes);

  const HexLineStore& Store() const { return store_; }
  size_t Size() const { return store_.GetHexBufferSize(); }

  // The cursor: on a line and a byte column of it, or one after the last byte; on its high or low digit.
  const RowWindow& Rows() const { return rows_; }
  size_t Row() const { return rows_.file; }
  size_t Column() const { return column_; }
  bool High() const { return high_; }
  // 0-based, of the byte under the cursor (or after the last).
  size_t Offset() const { return (Row() - 1) * kBytesPerLine + column_ - 1; }
  void MoveHexCursorTo(size_t row, size_t column, bool high);
  void MoveToOffset(size_t offset) { MoveHexCursorTo(offset / kBytesPerLine + 1, offset % kBytesPerLine + 1, true); }

  // A key that is neither a command nor a function key: moving, typing digits and deleting.
  Result<HexChange> HandleHexKey(const EFI_INPUT_KEY& key);

  // Takes the range out, which must lie within the bytes, and keeps the cursor on the byte it was on.
  Result<Buffer> DeleteHexRange(size_t offset, size_t count);
  // Puts the bytes before the cursor's byte, and the cursor on the first of them.
  Result<void> Paste(Bytes bytes);

  // The pointer's left button held on a byte of a line (the line after the last is the last), or let go. The cursor
  // goes where it is held, and a drag from one byte to another selects them.
  void FollowPointer(bool left_button, size_t line, PointerByte byte);

  bool modified = false;
  HexSelection selection;

 private:
  size_t RowCount() const { return store_.CountOf(Row()); }
  Result<HexChange> TypeDigit(uint8_t digit);
  // To the row, on the same column, or after the last byte of a shorter row.
  void MoveVertically(size_t row);

  HexLineStore store_;
  size_t screen_rows_;
  RowWindow rows_;
  size_t column_ = 1;
  bool high_ = true;
  // A left button held down, and whether the pointer moved since: a drag selects.
  struct {
    bool down = false;
    bool dragged = false;
    size_t position = 0;
  } drag_;
};

}  // namespace lumvo::shell::commands::debug::editors
