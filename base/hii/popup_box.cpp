// Sizes the pop-up box to its longest line, centres it on the console and waits for the key that answers it.
#include "base/hii/popup_box.h"

#include <algorithm>

namespace lumvo::inline base {
namespace {

constexpr int kBorders = 2;
constexpr int kUnusedRows = kBorders + 1;  // Printing in the console's last place would scroll it.

void DrawPopupBox(std::span<const Text> lines) {
  const SavedConsoleMode saved;
  ShowCursor(false);
  SetTextColor(kPopupColor);

  const ScreenArea console = WholeConsole();
  int width = 0;
  for (const Text line : lines) width = std::max(width, MeasureDisplayWidth(line));
  width = std::min(width, console.width() - kBorders);
  const int rows = std::min(static_cast<int>(lines.size()), console.height() - kUnusedRows);
  const int left = (console.width() - kBorders - width) / 2;
  const int top = (console.height() - kUnusedRows - rows) / 2;

  DrawBox({left, left + width + kBorders, top, top + rows + kBorders});
  for (int row = 0; row < rows; ++row) PutCenteredStringAt({left + 1, top + 1 + row}, lines[row], width);
}

}  // namespace

EFI_INPUT_KEY ShowPopupBox(std::initializer_list<Text> lines) {
  DrawPopupBox(lines);
  return AwaitKey();
}

void ShowPopupBoxUntilEnter(std::initializer_list<Text> lines) {
  while (ShowPopupBox(lines).UnicodeChar != CHAR_CARRIAGE_RETURN) {
  }
}

}  // namespace lumvo::inline base
