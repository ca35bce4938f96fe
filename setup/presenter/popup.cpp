// Places a driver's pop-up and its buttons on the console, and lets the user choose a button.
#include "setup/presenter/popup.h"

#include "setup/presenter/colors.h"
#include "setup/presenter/dialog.h"
#include "setup/presenter/texts.h"
#include "setup/presenter/wrapping.h"

namespace lumvo::setup::presenter {
namespace {

// Shows a message box sized to its text and buttons, and waits for a choice if the caller wants
// one. The box is placed first; the message and the buttons are then laid out from its edges, so
// the row counts here must match the rows that the drawing uses. The right and bottom edges of the
// box lie one past its last column and row. Choosing only redraws the buttons, as the rest of the
// box does not change.
constexpr int kBorders = 2;
constexpr int kButtonGap = 2;
constexpr int kRowsAboveMessage = 3;  // The border, the title and a line.
constexpr int kRowsBelowMessage = 3;  // One that says whether there is more, the buttons and the border.

struct PopupButtonRecord {
  EFI_HII_POPUP_SELECTION selection;
  TextId label;
  TextId answer;
};

using Buttons = std::span<const PopupButtonRecord>;

Buttons ButtonsOf(EFI_HII_POPUP_TYPE type) {
  // The tables are static because the returned span points into them. Cancel must stay last, since
  // leaving it out means dropping the last entry.
  static constexpr PopupButtonRecord kCancel{EfiHiiPopupSelectionCancel, kCancelButton, kCancelAnswer};
  static constexpr PopupButtonRecord kOkCancel[] = {{EfiHiiPopupSelectionOk, kOkButton, kOkAnswer}, kCancel};
  static constexpr PopupButtonRecord kYesNoCancel[] = {
      {EfiHiiPopupSelectionYes, kYesButton, kYesAnswer}, {EfiHiiPopupSelectionNo, kNoButton, kNoAnswer}, kCancel};
  // Relies on the order of the enumeration, in which both Ok types come before the Yes and No
  // ones.
  const Buttons buttons = type <= EfiHiiPopupTypeOkCancel ? Buttons(kOkCancel) : Buttons(kYesNoCancel);
  const bool with_cancel = type == EfiHiiPopupTypeOkCancel || type == EfiHiiPopupTypeYesNoCancel;
  return with_cancel ? buttons : buttons.first(buttons.size() - 1);
}

Text TitleOf(EFI_HII_POPUP_STYLE style) {
  if (style == EfiHiiPopupStyleError) return OwnText(kErrorTitle);
  return style == EfiHiiPopupStyleWarning ? OwnText(kWarningTitle) : OwnText(kInfoTitle);
}

int LabelWidth(const PopupButtonRecord& button) { return MeasureDisplayWidth(OwnText(button.label)); }

int LabelsWidth(Buttons buttons) {
  int width = 0;
  for (const PopupButtonRecord& button : buttons) width += LabelWidth(button);
  return width;
}

ScreenArea PlacePopup(Text message, Buttons buttons) {
  // One gap more than there are buttons, for both sides: labels of 4 and 8 need 12 + 2 * 3 = 18
  // columns.
  int width = LabelsWidth(buttons) + kButtonGap * static_cast<int>(buttons.size() + 1);
  int rows = 0;
  // Taking lines uses up only this function's own view of the message, so the caller can still
  // draw it from the start.
  for (; !message.empty(); ++rows) width = std::max(width, MeasureDisplayWidth(TakeLine(message)));

  const ScreenArea console = WholeConsole();
  // The last row of the console stays free.
  const int usable_rows = console.height() - 1;
  width = std::min(width + kBorders, console.width());
  rows = std::min(rows + kRowsAboveMessage + kRowsBelowMessage, usable_rows);
  // On a console of 80 by 25, one line of 40 columns gives a box of 42 by 7, with its left edge at
  // (80 - 42) / 2 = 19 and its top at (24 - 7) / 2 = 8.
  const int left = (console.width() - width) / 2;
  const int top = (usable_rows - rows) / 2;
  return {left, left + width, top, top + rows};
}

void DrawPopup(ScreenArea box, Text title, Text message) {
  const int width = box.width() - kBorders;
  const ScreenPoint corner{box.left + 1, box.top};
  SetTextColor(kPopupColor);
  DrawBox(box);
  PutCenteredStringAt(corner.Down(1), title, width);
  PutCharAt(corner.Down(2), BOXDRAW_HORIZONTAL, width);
  ScreenPoint point = corner.Down(kRowsAboveMessage);
  // A box cut down to the console has fewer rows than the message has lines. What is then left of
  // the message makes the dots appear in the row above the buttons.
  for (; point.row < box.bottom - kRowsBelowMessage; ++point.row) PutCenteredStringAt(point, TakeLine(message), width);
  if (!message.empty()) PutCenteredStringAt(point, u"......", width);
}

// The outer buttons keep a gap from the sides, and one between them or alone is centred.
int ButtonColumn(ScreenArea box, Buttons buttons, size_t index) {
  // In a box of 42 columns, labels of 4 and 8 give a gap of 30 / 3 = 10. The buttons start 10 and
  // 24 columns in, with 10 columns between them as well.
  const int gap = (box.width() - LabelsWidth(buttons)) / static_cast<int>(buttons.size() + 1);
  if (index == 0) return box.left + gap;
  if (index == buttons.size() - 1) return box.right - LabelWidth(buttons[index]) - gap;
  return box.left + (box.width() - LabelWidth(buttons[index])) / 2;
}

void DrawButtons(ScreenArea box, Buttons buttons, size_t selected) {
  for (size_t index = 0; index < buttons.size(); ++index) {
    SetTextColor(index == selected ? kHighlightColor : kPopupColor);
    PutStringAt({ButtonColumn(box, buttons, index), box.bottom - 2}, OwnText(buttons[index].label));
  }
}

EFI_HII_POPUP_SELECTION ChooseButton(ScreenArea box, Buttons buttons) {
  // The buttons are redrawn after each key that does not end the choice. The caller draws them the
  // first time, with the first one selected.
  for (size_t selected = 0;; DrawButtons(box, buttons, selected)) {
    const EFI_INPUT_KEY key = AwaitKey();
    if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) return buttons[selected].selection;
    for (const PopupButtonRecord& button : buttons) {
      // An answer key chooses its button at once, whichever is selected.
      if (IsAnswer(key, OwnText(button.answer))) return button.selection;
    }
    if (key.ScanCode == SCAN_RIGHT) selected = (selected + 1) % buttons.size();
    // The size is added before 1 is taken off because the index is unsigned: from 0 of 3 buttons,
    // (0 + 3 - 1) % 3 = 2.
    if (key.ScanCode == SCAN_LEFT) selected = (selected + buttons.size() - 1) % buttons.size();
  }
}

}  // namespace

Result<void> CreatePopup(EFI_HII_POPUP_STYLE style, EFI_HII_POPUP_TYPE type, EFI_HII_HANDLE list, EFI_STRING_ID message,
                         EFI_HII_POPUP_SELECTION* selection) {
  if (type > EfiHiiPopupTypeYesNoCancel || list == nullptr || message == 0) return EFI_INVALID_PARAMETER;
  const auto text = FetchHiiString(list, message);
  // A message that cannot be fetched is reported as a bad parameter, before anything on the
  // console changes.
  if (!text) return EFI_INVALID_PARAMETER;

  // Must come before the cursor is hidden and the colours change, so that the mode saved is the
  // one from before the pop-up.
  const SavedConsoleMode saved;
  ShowCursor(false);
  const Buttons buttons = ButtonsOf(type);
  const ScreenArea box = PlacePopup(*text, buttons);
  DrawPopup(box, TitleOf(style), *text);
  DrawButtons(box, buttons, 0);
  // Without a place for the answer, no key is awaited.
  if (selection != nullptr) *selection = ChooseButton(box, buttons);
  return {};
}

}  // namespace lumvo::setup::presenter
