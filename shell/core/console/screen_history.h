// The last few screens of output, cell by cell, and which part of them is in view.
#pragma once

#include "base/text/string.h"
#include "shell/lib/screen.h"

namespace lumvo::shell::core {

class ScreenHistory {
 public:
  struct Cell {
    CHAR16 character;  // 0 where nothing was written.
    uint8_t attribute;
  };

  static constexpr size_t kHistoryScreens = 3;

  // Starts afresh. After a failure nothing is recorded.
  Result<void> Allocate(ScreenSize size, CursorPosition cursor);

  void AppendText(Text text, uint8_t attribute);
  void ClearScreen(uint8_t attribute);
  void MoveCursor(CursorPosition on_screen) { cursor_ = {on_screen.column, live_start_row_ + on_screen.row}; }

  // By half a screen. Each says whether the view moved.
  bool ScrollView(bool forward);
  bool ReturnToLiveRows();

  ScreenSize Size() const { return size_; }
  bool IsScrolledBack() const { return view_start_row_ != live_start_row_; }
  CursorPosition Cursor() const { return {cursor_.column, cursor_.row - live_start_row_}; }
  std::span<const Cell> RowInView(size_t screen_row) { return Row(view_start_row_ + screen_row); }

 private:
  size_t RowCount() const { return size_.rows * kHistoryScreens; }
  std::span<Cell> Row(size_t row);
  void FeedLine(uint8_t attribute);

  Vector<Cell> cells_;  // A ring of rows, so that scrolling moves no memory.
  size_t oldest_row_ = 0;
  ScreenSize size_{};
  size_t live_start_row_ = 0;  // At the top of the screen while output goes on.
  size_t view_start_row_ = 0;  // At the top of the screen now.
  CursorPosition cursor_{};    // Its row counts from the oldest.
};

}  // namespace lumvo::shell::core
