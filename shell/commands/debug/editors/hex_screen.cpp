// Drawing the hex editor's lines, selection, pointer and cursor.
#include "shell/commands/debug/editors/hex_screen.h"

#include "shell/lib/screen.h"

namespace lumvo::shell::commands::debug::editors {

// Collects which lines of the file have changed and repaints just those on the next Refresh,
// unless the window scrolled or a full redraw was asked for. The marks merge into one range from
// the lowest to the highest line, where a first line of 0 means none, as lines count from 1.
// Refresh draws the lines, then the pointer's cell over them, and places the cursor last; the
// marks are cleared on each pass.
void HexScreen::MarkLines(size_t first, size_t last) {
  changed_first_ = changed_first_ == 0 ? first : std::min(changed_first_, first);
  changed_last_ = std::max(changed_last_, last);
}

void HexScreen::Mark(const HexChange& change) {
  if (change.kind == HexChange::Kind::kAll) MarkAll();
  if (change.kind == HexChange::Kind::kLine) MarkLines(change.line, change.line);
}

void HexScreen::MarkSelectionChange(const HexSelection& before, const HexSelection& after) {
  if (before.start == after.start && before.end == after.end) return;
  size_t first = SIZE_MAX;
  size_t last = 0;
  for (const size_t position : {before.start, before.end, after.start, after.end}) {
    if (position == 0) continue;
    const size_t line = (position - 1) / kBytesPerLine + 1;
    first = std::min(first, line);
    last = std::max(last, line);
  }
  if (last != 0) MarkLines(first, last);
}

void HexScreen::Refresh(const HexBuffer& buffer, const MousePosition& mouse) {
  const size_t first = buffer.Rows().first;
  console_.ShowCursor(false);
  if (redraw_lines_ || first != before_first_) {
    for (size_t row = kFirstTextRow; row < console_.Rows(); ++row) DrawHexLine(buffer, row);
    // The new lines have painted over the pointer's old cell, so there is nothing left to restore.
    shown_mouse_.reset();
  } else if (changed_first_ != 0) {
    const size_t last_shown = first + console_.Rows() - 1 - kFirstTextRow;
    for (size_t line = std::max(changed_first_, first); line <= std::min(changed_last_, last_shown); ++line) {
      DrawHexLine(buffer, line - first + kFirstTextRow);
      if (shown_mouse_ && shown_mouse_->row == line - first + kFirstTextRow) shown_mouse_.reset();
    }
  }
  redraw_lines_ = false;
  changed_first_ = 0;
  changed_last_ = 0;
  if (console_.Pointer() != nullptr) {
    // The old cell is restored before the new one is drawn: when the pointer has not moved they
    // are the same cell, and the other order would wipe the pointer out.
    if (shown_mouse_) DrawHexCell(buffer, *shown_mouse_, false);
    DrawHexCell(buffer, mouse, true);
    Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
    shown_mouse_ = mouse;
  }
  console_.PlaceCursor(buffer.Rows().display, ByteScreenColumn(buffer.Column()) + (buffer.High() ? 0 : 1));
  console_.ShowCursor(true);
}

void HexScreen::DrawHexLine(const HexBuffer& buffer, size_t screen_row) const {
  const HexLineStore& store = buffer.Store();
  // Keeps the four foreground and three background bits of the attribute.
  const size_t normal = console_.NormalAttribute() & 0x7F;
  const size_t inverted = InvertedAttribute(normal) & 0x7F;
  const size_t line = buffer.Rows().first + screen_row - kFirstTextRow;
  // Clearing comes first, so a row past the last line, or one whose text could not be built, is
  // left blank.
  console_.ClearScreenRow(screen_row, normal);
  if (line > store.LineCount()) return;
  const Bytes bytes = store.LineBytes(line);
  const Result<String> text = FormatHexLine((line - 1) * kBytesPerLine, bytes);
  if (!text) return;
  console_.Put(screen_row, 1, text->View(), normal);
  const HexSelection& selection = buffer.selection;
  if (!selection.IsSet()) return;
  for (size_t byte = 1; byte <= bytes.size(); ++byte) {
    const size_t column = ByteScreenColumn(byte);
    if (!selection.IsInSelection(line, column)) continue;
    // The blank after the last selected byte of the line stays normal.
    const bool next_selected = byte < bytes.size() && selection.IsInSelection(line, ByteScreenColumn(byte + 1));
    // The blank is taken along only between two selected bytes. After byte 8 that covers column
    // 33, while column 34, the second blank between the halves, stays normal.
    console_.Put(screen_row, column, text->View().substr(column - 1, next_selected ? 3 : 2), inverted);
  }
  Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
}

// The digit under the pointer, in the colours that it has, or exchanged where the pointer is.
void HexScreen::DrawHexCell(const HexBuffer& buffer, const MousePosition& place, bool pointer) const {
  const HexLineStore& store = buffer.Store();
  const size_t normal = console_.NormalAttribute() & 0x7F;
  const size_t inverted = InvertedAttribute(normal) & 0x7F;
  const size_t line = buffer.Rows().first + place.row - kFirstTextRow;
  // A blank stands in below the last line, or when the text cannot be built.
  CHAR16 c = u' ';
  if (line <= store.LineCount()) {
    if (const Result<String> text = FormatHexLine((line - 1) * kBytesPerLine, store.LineBytes(line)); text) {
      c = text->View()[place.column - 1];
    }
  }
  const ByteUnderColumn byte = ColumnToByteIndex(place.column);
  // A selection outlives TakeBytes and may reach past the new bytes, so the byte must also exist
  // on the line to count as selected, as in DrawHexLine.
  const bool selected = byte.byte_column != 0 && byte.byte_column <= store.CountOf(line) &&
                        buffer.selection.IsInSelection(line, place.column);
  // The two exchanges cancel out: the pointer on a selected digit shows in normal colours, and so
  // stays visible inside a selection.
  console_.Put(place.row, place.column, Text(&c, 1), selected != pointer ? inverted : normal);
}

}  // namespace lumvo::shell::commands::debug::editors
