// A line that is being typed: its text, its insertion point, and its picture on the screen behind the prompt.
#pragma once

#include "base/text/text.h"
#include "shell/lib/screen.h"

namespace lumvo::shell::core {

class EditedLine {
 public:
  // Starts, empty, at the cursor. The text lives in the buffer, terminated, and never outgrows the screen.
  explicit EditedLine(std::span<CHAR16> buffer);

  TerminatedText View() const { return {buffer_.data(), length_}; }
  size_t InsertionPoint() const { return point_; }

  // Stops at the line's end.
  void MoveTo(size_t point);

  // Ignored when the line is full, unless it overwrites a character.
  void Type(CHAR16 character, bool insert);

  void Erase(size_t position);

  // The line then ends behind as much of the text as fits, and so does the insertion point.
  void ReplaceFrom(size_t position, Text text);

 private:
  void Repaint(size_t from, size_t old_length);
  void PlaceCursor(size_t position);

  ScreenSize screen_ = QueryScreenSize();
  CursorPosition start_ = QueryCursor();
  std::span<CHAR16> buffer_;
  size_t length_ = 0;
  size_t point_ = 0;
};

}  // namespace lumvo::shell::core
