// Follows console output in a ring of rows.
#include "shell/core/console/screen_history.h"

namespace lumvo::shell::core {

Result<void> ScreenHistory::Allocate(ScreenSize size, CursorPosition cursor) {
  *this = {};
  cells_ = TRY(Vector<Cell>::OfSize(size.columns * size.rows * kHistoryScreens));
  size_ = size;
  cursor_ = {std::min(cursor.column, size.columns - 1), std::min(cursor.row, size.rows - 1)};
  return {};
}

std::span<ScreenHistory::Cell> ScreenHistory::Row(size_t row) {
  return cells_.View().subspan((oldest_row_ + row) % RowCount() * size_.columns, size_.columns);
}

void ScreenHistory::FeedLine(uint8_t attribute) {
  if (cursor_.row == RowCount() - 1) {
    oldest_row_ = (oldest_row_ + 1) % RowCount();
    std::ranges::fill(Row(cursor_.row), Cell{u' ', attribute});
    return;
  }
  if (cursor_.row == live_start_row_ + size_.rows - 1) {
    ++live_start_row_;
    ++view_start_row_;
  }
  ++cursor_.row;
}

void ScreenHistory::AppendText(Text text, uint8_t attribute) {
  if (cells_.empty()) return;
  for (const CHAR16 character : text) {
    if (character == CHAR_LINEFEED) {
      FeedLine(attribute);
    } else if (character == CHAR_CARRIAGE_RETURN) {
      cursor_.column = 0;
    } else if (character == CHAR_BACKSPACE) {
      if (cursor_.column > 0) --cursor_.column;
    } else {
      if (cursor_.column < size_.columns) Row(cursor_.row)[cursor_.column++] = {character, attribute};
      if (cursor_.column < size_.columns) continue;
      cursor_.column = 0;
      FeedLine(attribute);
    }
  }
}

void ScreenHistory::ClearScreen(uint8_t attribute) {
  for (size_t row = live_start_row_; row < RowCount(); ++row) std::ranges::fill(Row(row), Cell{u' ', attribute});
  MoveCursor({0, 0});
}

bool ScreenHistory::ScrollView(bool forward) {
  const size_t rows = std::min(size_.rows / 2, forward ? live_start_row_ - view_start_row_ : view_start_row_);
  view_start_row_ = forward ? view_start_row_ + rows : view_start_row_ - rows;
  return rows > 0;
}

bool ScreenHistory::ReturnToLiveRows() { return std::exchange(view_start_row_, live_start_row_) != live_start_row_; }

}  // namespace lumvo::shell::core
