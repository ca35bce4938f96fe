// Changes the typed line and redraws as little of it as possible.
#include "shell/core/console/edited_line.h"

#include <algorithm>

namespace lumvo::shell::core {

EditedLine::EditedLine(std::span<CHAR16> buffer) {
  const size_t cells = (screen_.rows - 1) * screen_.columns;
  buffer_ = buffer.first(std::clamp(cells - std::min(cells, start_.column), size_t{1}, buffer.size()));
  std::ranges::fill(buffer, u'\0');
}

void EditedLine::MoveTo(size_t point) {
  point_ = std::min(point, length_);
  PlaceCursor(point_);
}

void EditedLine::Type(CHAR16 character, bool insert) {
  const size_t old_length = length_;
  if (insert || point_ == length_) {
    if (length_ + 1 == buffer_.size()) return;
    std::ranges::copy_backward(buffer_.subspan(point_, length_ - point_), buffer_.data() + length_ + 1);
    ++length_;
  }
  buffer_[point_++] = character;
  Repaint(point_ - 1, old_length);
}

void EditedLine::Erase(size_t position) {
  if (position >= length_) return;
  std::ranges::copy(View().substr(position + 1), buffer_.data() + position);
  point_ = position;
  Repaint(position, length_--);
}

void EditedLine::ReplaceFrom(size_t position, Text text) {
  text = text.substr(0, buffer_.size() - 1 - position);
  std::ranges::copy(text, buffer_.data() + position);
  point_ = position + text.size();
  Repaint(position, std::exchange(length_, point_));
}

void EditedLine::Repaint(size_t from, size_t old_length) {
  // Blanks behind the text wipe out what the line has lost.
  const size_t end = std::max(length_, old_length);
  const std::span lost = buffer_.subspan(length_, end - length_);
  std::ranges::fill(lost, u' ');
  PlaceCursor(from);
  Ignore(ConOut().OutputString(&ConOut(), &buffer_[from]));
  std::ranges::fill(lost, u'\0');

  // Writing past the bottom row has moved the whole line up.
  const size_t rows_behind_start = (start_.column + end) / screen_.columns;
  start_.row = std::min(start_.row, screen_.rows - 1 - rows_behind_start);
  PlaceCursor(point_);
}

void EditedLine::PlaceCursor(size_t position) {
  const size_t cell = start_.column + position;
  MoveCursorTo({cell % screen_.columns, start_.row + cell / screen_.columns});
}

}  // namespace lumvo::shell::core
