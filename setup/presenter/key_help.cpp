// Chooses the footer's texts for the highlighted statement, browsing or editing, and lays out the hot keys beside them.
#include "setup/presenter/key_help.h"

#include <optional>

#include "setup/presenter/colors.h"
#include "setup/presenter/texts.h"

namespace lumvo::setup::presenter {
namespace {

enum Column { kLeft, kMiddle, kRight, kColumns };

constexpr int kLowerRowFromBottom = 3;
constexpr Text kUpAndDown = u"↑↓";
constexpr Text kAllArrows = u"↑↓→←";

// The upper row is also the last row of the hot keys. A place without a text shows its hot key.
struct KeyHelp {
  std::optional<Text> upper[kColumns];
  Text arrows;  // In the lower left place, for moving the highlight.
  Text enter;
  Text escape;
};

KeyHelp BrowsingHelp(Opcode opcode) {
  KeyHelp help{.arrows = IsDateOrTime(opcode) ? kAllArrows : kUpAndDown};
  if (IsDateOrTime(opcode) || (opcode.code() == EFI_IFR_NUMERIC_OP && NumericRange::Of(opcode).step != 0)) {
    help.upper[kLeft] = OwnText(kAdjustValue);
  }
  if (opcode.code() == EFI_IFR_CHECKBOX_OP) {
    help.enter = OwnText(kToggleCheckbox);
  } else if (!opcode.IsAnyOf({EFI_IFR_SUBTITLE_OP, EFI_IFR_TEXT_OP})) {
    help.enter = OwnText(kSelectEntry);
  }
  return help;
}

KeyHelp EditingHelp(Opcode opcode) {
  KeyHelp help{.enter = OwnText(kCompleteEntry), .escape = OwnText(kExitEntry)};
  if (opcode.code() == EFI_IFR_ORDERED_LIST_OP) {
    help.upper[kLeft] = OwnText(kMoveSelectionUp);
    help.upper[kMiddle] = Text();
    help.upper[kRight] = OwnText(kMoveSelectionDown);
    help.arrows = kUpAndDown;
  } else if (opcode.code() == EFI_IFR_ONE_OF_OP) {
    help.upper[kMiddle] = help.upper[kRight] = Text();
    help.arrows = kUpAndDown;
  } else if (opcode.code() == EFI_IFR_NUMERIC_OP || IsDateOrTime(opcode)) {
    const bool hexadecimal =
        !IsDateOrTime(opcode) && (opcode.As<EFI_IFR_NUMERIC>().Flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_HEX;
    help.upper[kMiddle] = OwnText(hexadecimal ? kHexadecimalInputs : kDecimalInputs);
    help.upper[kRight] = Text();
  }
  return help;
}

// The left column begins with the blank beside the border. The middle one's text may run on into an empty right one.
void DrawRow(const Layout& layout, int row, const Text (&texts)[kColumns]) {
  const int left = layout.area.left;
  const int starts[] = {left + 2, left + layout.third(), left + 2 * layout.third(), layout.area.right - 1};
  ScreenPoint point = PutBlanksAt({left + 1, row}, 1);
  for (const Column column : {kLeft, kMiddle, kRight}) {
    const int room = starts[column == kMiddle && texts[kRight].empty() ? kColumns : column + 1] - point.column;
    point = PutPaddedStringAt(point, ClipToWidth(texts[column], room), starts[column + 1] - point.column);
  }
}

// The hot keys fill their rows from the right and from the bottom.
void DrawHotKeyHelp(const Layout& layout, const DisplayedForm& form, const KeyHelp& help) {
  const auto hot_keys = HotKeysOf(form);
  auto hot_key = hot_keys.begin();
  const int upper_row = layout.menu_bottom() + 1;
  for (int row = layout.area.bottom - kLowerRowFromBottom - 1; row >= upper_row; --row) {
    Text texts[kColumns];
    for (const Column column : {kRight, kMiddle, kLeft}) {
      if (hot_key != hot_keys.end()) {
        texts[column] = TerminatedText((*hot_key).Help);
        ++hot_key;
      }
      if (row == upper_row) texts[column] = help.upper[column].value_or(texts[column]);
    }
    DrawRow(layout, row, texts);
  }
}

}  // namespace

void DrawKeyHelpBar(const Layout& layout, const DisplayedForm& form, const DisplayedStatement* statement,
                    bool editing) {
  SetTextColor(kKeyHelpColor);
  if (layout.modal) return;

  KeyHelp help;
  if (statement != nullptr && editing && OpcodeOf(*statement).code() != EFI_IFR_CHECKBOX_OP) {
    help = EditingHelp(OpcodeOf(*statement));
  } else {
    if (statement != nullptr) help = BrowsingHelp(OpcodeOf(*statement));
    if (!layout.front_page) help.escape = OwnText(kExitForm);
  }
  DrawHotKeyHelp(layout, form, help);

  String moving;
  if (!help.arrows.empty()) moving = String::Join({help.arrows, OwnText(kMoveHighlight)}).value_or(String());
  DrawRow(layout, layout.area.bottom - kLowerRowFromBottom, {moving, help.enter, help.escape});
}

}  // namespace lumvo::setup::presenter
