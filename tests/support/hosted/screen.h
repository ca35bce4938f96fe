// What a terminal on the serial line shows: rows of characters with their colours, and all the text as it came.
#pragma once

#include <string>
#include <vector>

namespace lumvo::tests {

class Screen {
 public:
  // Colours are the terminal's: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
  struct Cell {
    std::string character = " ";  // In UTF-8.
    int foreground = 7;
    int background = 0;
    bool bright = false;
  };

  Screen(size_t columns, size_t rows);

  void Receive(char byte);

  // In UTF-8, without blanks at the end.
  std::string Row(size_t row) const;
  std::string Text() const;
  bool Shows(std::string_view text) const { return Text().contains(text); }
  const Cell& At(size_t row, size_t column) const { return rows_.at(row).at(column); }

  // The first cell of a text; throws when it is not there.
  const Cell& CellOf(std::string_view text) const;

  size_t CursorRow() const { return row_; }
  size_t CursorColumn() const { return column_; }
  bool CursorVisible() const { return cursor_visible_; }

  // Everything received, without escape sequences and carriage returns.
  const std::string& Transcript() const { return transcript_; }

 private:
  using Line = std::vector<Cell>;

  void Put(char byte);
  void LineFeed();
  void Obey(char command, const std::vector<size_t>& numbers);
  void SetRendition(size_t number);
  void EraseInRow(size_t row, size_t first, size_t end);
  void Resize(size_t columns, size_t rows);

  std::vector<Line> rows_;
  size_t columns_ = 0;
  size_t row_ = 0;
  size_t column_ = 0;  // One past the last while a wrap is pending.
  bool cursor_visible_ = true;
  Cell pen_;
  std::string sequence_;  // The escape sequence under way.
  std::string transcript_;
};

}  // namespace lumvo::tests
