// Sizes and draws the dialog box within the form's area, and waits for a key.
#include "setup/presenter/dialog.h"

#include "setup/presenter/colors.h"
#include "setup/presenter/texts.h"

namespace lumvo::setup::presenter {

bool IsAnswer(EFI_INPUT_KEY key, Text answer) {
  return !answer.empty() && WideCharUpper(key.UnicodeChar) == WideCharUpper(answer.front());
}

ScreenArea DialogBox(ScreenArea area, int width, int first_row, int rows) {
  const int span = std::min(width + 1, area.width() - 2);  // From border to border.
  const int left = area.left + (area.width() - 2 - span) / 2 + 1;
  return {left, left + span + 1, first_row - 1, first_row + rows + 1};
}

void DrawDialogLines(ScreenArea area, ScreenArea box, DialogLines lines) {
  const int width = box.width() - 2;
  SetTextColor(kPopupColor);
  DrawBorder(box);
  ScreenPoint point{box.left + 1, box.top};
  for (Text line : lines) {
    ++point.row;
    const bool is_field = line.starts_with(u' ');
    line = ClipToWidth(line.substr(is_field ? 1 : 0), width);
    SetTextColor(is_field ? kHighlightColor : kPopupColor);
    PutBlanksAt(point, width);
    PutStringAt({area.left + 1 + (area.width() - MeasureDisplayWidth(line) - 1) / 2, point.row}, line);
  }
}

void DrawDialog(ScreenArea area, DialogLines lines) {
  const SavedConsoleMode saved;
  ShowCursor(false);
  int width = 0;
  for (const Text line : lines) width = std::max(width, MeasureDisplayWidth(line));
  const int rows = static_cast<int>(lines.size());
  DrawDialogLines(area, DialogBox(area, width, area.top + (area.height() - 2 - rows) / 2, rows), lines);
}

EFI_INPUT_KEY ShowDialog(ScreenArea area, DialogLines lines) {
  DrawDialog(area, lines);
  return AwaitKey();
}

void ShowMessage(ScreenArea area, Text message) {
  while (ShowDialog(area, {{}, message, OwnText(kPressEnter), {}}).UnicodeChar != CHAR_CARRIAGE_RETURN) {
  }
}

}  // namespace lumvo::setup::presenter
