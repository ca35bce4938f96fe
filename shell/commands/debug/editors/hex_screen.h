// The hex editor's text area: the lines of bytes, the selection on them, the mouse pointer and the cursor, drawn
// again only where they changed.
#pragma once

#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/hex_buffer.h"

namespace lumvo::shell::commands::debug::editors {

class HexScreen {
 public:
  explicit HexScreen(const EditorConsole& console) : console_(console) {}

  // Before each key: the window as it was, so that a scroll draws every line.
  void Snapshot(const HexBuffer& buffer) { before_first_ = buffer.Rows().first; }

  // What must be drawn again at the next refresh.
  void MarkAll() { redraw_lines_ = true; }
  void MarkLines(size_t first, size_t last);
  void Mark(const HexChange& change);
  // Only the lines between the old and the new ends of the selection change.
  void MarkSelectionChange(const HexSelection& before, const HexSelection& after);

  void Refresh(const HexBuffer& buffer, const MousePosition& mouse);

 private:
  void DrawHexLine(const HexBuffer& buffer, size_t screen_row) const;
  void DrawHexCell(const HexBuffer& buffer, const MousePosition& place, bool pointer) const;

  const EditorConsole& console_;
  bool redraw_lines_ = true;
  // The lines to draw again, if any.
  size_t changed_first_ = 0;
  size_t changed_last_ = 0;
  size_t before_first_ = 1;
  std::optional<MousePosition> shown_mouse_;  // Where the pointer was drawn.
};

}  // namespace lumvo::shell::commands::debug::editors
