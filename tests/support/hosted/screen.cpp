// The part of a VT100 with colours that the terminal driver speaks.
#include "tests/support/hosted/screen.h"

#include <algorithm>
#include <stdexcept>

namespace lumvo::tests {
namespace {

constexpr char kEscape = '\x1B';

bool ContinuesCharacter(char byte) { return (byte & 0xC0) == 0x80; }

std::vector<size_t> NumbersIn(std::string_view sequence) {
  std::vector<size_t> numbers{0};
  for (const char byte : sequence) {
    if (byte == ';') numbers.push_back(0);
    if (byte >= '0' && byte <= '9') numbers.back() = numbers.back() * 10 + static_cast<size_t>(byte - '0');
  }
  return numbers;
}

}  // namespace

Screen::Screen(size_t columns, size_t rows) { Resize(columns, rows); }

void Screen::Receive(char byte) {
  if (sequence_.empty() && byte != kEscape) return Put(byte);
  sequence_ += byte;
  if (sequence_.size() == 1 || sequence_ == "\x1B[" || byte < '@') return;
  if (sequence_ == "\x1B[?25h" || sequence_ == "\x1B[?25l") cursor_visible_ = byte == 'h';
  if (sequence_[1] == '[') Obey(byte, NumbersIn(sequence_));
  sequence_.clear();
}

std::string Screen::Row(size_t row) const {
  std::string text;
  for (const Cell& cell : rows_.at(row)) text += cell.character;
  return text.erase(text.find_last_not_of(' ') + 1);
}

std::string Screen::Text() const {
  std::string text;
  for (size_t row = 0; row < rows_.size(); ++row) text += Row(row) + '\n';
  return text;
}

const Screen::Cell& Screen::CellOf(std::string_view text) const {
  for (size_t row = 0; row < rows_.size(); ++row) {
    const std::string line = Row(row);
    const size_t offset = line.find(text);
    if (offset == std::string::npos) continue;
    return At(row, offset - static_cast<size_t>(std::ranges::count_if(line.substr(0, offset), ContinuesCharacter)));
  }
  throw std::runtime_error("the screen does not show \"" + std::string(text) + "\":\n" + Text());
}

void Screen::Put(char byte) {
  if (byte != '\r') transcript_ += byte;
  if (byte == '\r') {
    column_ = 0;
  } else if (byte == '\n') {
    LineFeed();
  } else if (byte == '\b') {
    column_ = std::clamp<size_t>(column_, 1, columns_ - 1) - 1;
  } else if (ContinuesCharacter(byte)) {
    if (column_ > 0) rows_[row_][column_ - 1].character += byte;
  } else if (static_cast<unsigned char>(byte) >= ' ') {
    if (column_ == columns_) {
      column_ = 0;
      LineFeed();
    }
    rows_[row_][column_] = pen_;
    rows_[row_][column_++].character = byte;
  }
}

void Screen::LineFeed() {
  if (row_ + 1 < rows_.size()) {
    ++row_;
  } else {
    std::ranges::rotate(rows_, rows_.begin() + 1);
    EraseInRow(row_, 0, columns_);
  }
}

void Screen::Obey(char command, const std::vector<size_t>& numbers) {
  const size_t count = std::max<size_t>(numbers[0], 1);
  const size_t column = std::min(column_, columns_ - 1);
  const auto move_to = [this](size_t to_row, size_t to_column) {
    row_ = std::min(to_row, rows_.size() - 1);
    column_ = std::min(to_column, columns_ - 1);
  };
  switch (command) {
    case 'A': return move_to(row_ - std::min(row_, count), column);
    case 'B': return move_to(row_ + count, column);
    case 'C': return move_to(row_, column + count);
    case 'D': return move_to(row_, column - std::min(column, count));
    case 'H': return move_to(count - 1, numbers.size() > 1 ? std::max<size_t>(numbers[1], 1) - 1 : 0);
    case 'K': return EraseInRow(row_, numbers[0] == 0 ? column : 0, numbers[0] == 1 ? column + 1 : columns_);
    case 'J':
      for (size_t row = numbers[0] == 0 ? row_ + 1 : 0; row < rows_.size(); ++row) EraseInRow(row, 0, columns_);
      return EraseInRow(row_, column, columns_);
    case 'm':
      for (const size_t number : numbers) SetRendition(number);
      return;
    case 't':
      if (numbers.size() == 3 && numbers[0] == 8) Resize(numbers[2], numbers[1]);
      return;
    default: return;
  }
}

void Screen::SetRendition(size_t number) {
  const int colour = static_cast<int>(number % 10);
  if (number == 0) pen_ = {};
  if (number == 1 || number == 22) pen_.bright = number == 1;
  if (number / 10 == 9) pen_.bright = true;
  if (number / 10 == 3 || number / 10 == 9) pen_.foreground = colour;
  if (number / 10 == 4) pen_.background = colour;
}

void Screen::EraseInRow(size_t row, size_t first, size_t end) {
  for (size_t column = first; column < end; ++column) rows_[row][column] = pen_;
}

void Screen::Resize(size_t columns, size_t rows) {
  rows_.assign(rows, Line(columns));
  columns_ = columns;
  row_ = column_ = 0;
}

}  // namespace lumvo::tests
