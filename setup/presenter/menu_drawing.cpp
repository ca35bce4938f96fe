// Draws the options of a page in their colours, with their values, indents and the scroll arrows.
#include "setup/presenter/menu_drawing.h"

#include "setup/presenter/colors.h"
#include "setup/presenter/value_text.h"
#include "setup/presenter/wrapping.h"

namespace lumvo::setup::presenter {
namespace {

// Paints the menu's area from the upper scroll arrow down to the lower one, overwriting what was
// there instead of clearing it first. The page's first option may begin above the page, so rows
// are counted from its hidden first line, and each option is clipped to the page as it is drawn.
// Texts are wrapped anew on each drawing, at the widths stored when the menu was built. Text is
// followed by blanks that remove the remains of longer text.
constexpr int kReferenceMarkDistance = 2;

void SetMenuOptionColor(const MenuOptionRecord& option, bool highlighted) {
  if (highlighted) {
    SetTextColor(kHighlightColor);
  } else if (option.grayed_out) {
    SetTextColor(kGrayedOutColor);
  } else {
    SetTextColor(option.opcode().code() == EFI_IFR_SUBTITLE_OP ? kRemarkColor : kMenuColor);
  }
}

// Only the text is highlighted, not the blanks behind it.
void PrintOptionText(const MenuOptionRecord& option, ScreenPoint point, TextLine line, int width, bool highlighted) {
  SetMenuOptionColor(option, highlighted && !line.text.empty());
  const ScreenPoint end = PutStringAt(point, line.text, line.glyphs);
  SetMenuOptionColor(option, false);
  PutBlanksAt(end, point.column + width - end.column);
}

void DrawDateOrTime(const Layout& layout, const MenuOptionRecord& option, int row, std::optional<int> highlight) {
  for (int index = 0; index < ClockPart::kCount; ++index) {
    const ClockPart& part = ClockPart::Of(option.opcode(), index);
    // A part that cannot be formatted is drawn as empty text, and so without a highlight.
    const String text = part.Format(option.opcode(), option.statement->Value.Value).value_or(String());
    // Only the last part blanks the rest of the column. The others pass a width of 0, as blanks
    // behind them could run into the next part.
    PrintOptionText(option, {layout.value_column() + part.column, row}, {text},
                    index == ClockPart::kCount - 1 ? layout.value_width() - part.column : 0, highlight == index);
  }
}

void DrawIndent(const Layout& layout, const MenuOptionRecord& option, int row, bool with_mark) {
  SetMenuOptionColor(option, false);
  const int indent = option.prompt_column - layout.menu_left();
  // With an indent of 3 this puts one blank, then the mark or a blank, then one more blank, so the
  // prompt starts in the same column either way.
  const ScreenPoint mark = PutBlanksAt({layout.menu_left(), row}, indent - kReferenceMarkDistance);
  PutBlanksAt(PutCharAt(mark, with_mark ? GEOMETRICSHAPE_RIGHT_TRIANGLE : u' '), kReferenceMarkDistance - 1);
}

// A row for a scroll arrow.
void DrawArrowRow(const Layout& layout, int row, CHAR16 arrow, bool shown) {
  SetTextColor(kMenuColor);
  PutBlanksAt({layout.menu_left(), row}, layout.menu_width());
  if (!shown) return;
  SetTextColor(kArrowColor);
  PutCharAt({layout.arrow_column(), row}, arrow);
}

}  // namespace

void DrawMenuOption(const Layout& layout, const MenuOptionRecord& option, int row, std::optional<int> highlight) {
  // Navigation can leave the highlight on such an option while a long text scrolls past.
  if (!option.CanTakeHighlight()) highlight.reset();
  const bool date_or_time = IsDateOrTime(option.opcode());
  const bool highlight_prompt = highlight && option.value.empty() && !date_or_time;
  const bool is_reference = option.opcode().code() == EFI_IFR_REF_OP && !option.prompt.empty();

  LineWrapper prompt(option.prompt, option.prompt_width);
  // These widths must stay the ones by which the option's lines were counted, or text would be cut
  // off or rows left over.
  LineWrapper value(option.value, layout.value_width() - 1);
  // If the page starts at row 3 and the option at row 1, two lines are skipped and drawing begins
  // at 1 + 2 = 3.
  const int first_line = std::max(0, layout.page_top() - row);
  prompt.Skip(first_line);
  value.Skip(first_line);
  for (int line = first_line; line < option.lines && row + line < layout.page_bottom(); ++line) {
    DrawIndent(layout, option, row + line, is_reference && line == 0);
    // The shorter of the two texts runs out first and then gives empty lines, which still blank
    // their rows.
    PrintOptionText(option, {option.prompt_column, row + line}, prompt.WrapTextLine().value_or(TextLine()),
                    option.prompt_width + option.prompt_gap, highlight_prompt);
    if (date_or_time) {
      DrawDateOrTime(layout, option, row, highlight);
    } else if (option.has_value_column) {
      PrintOptionText(option, {layout.value_column(), row + line}, value.WrapTextLine().value_or(TextLine()),
                      layout.value_width(), highlight.has_value());
    }
  }
}

void DrawMenu(const Layout& layout, const Menu& menu, MenuPosition position) {
  DrawArrowRow(layout, layout.menu_top(), ARROW_UP, position.page != PageStart{});
  int row = layout.page_top() - position.page.skip;
  int option = position.page.option;
  for (; std::cmp_less(option, menu.size()) && row < layout.page_bottom(); row += menu[option++].lines) {
    DrawMenuOption(layout, menu[option], row,
                   option == position.highlight ? std::optional(position.part) : std::nullopt);
  }
  SetTextColor(kMenuColor);
  const int blank_width = layout.menu_width() - (layout.modal ? 0 : layout.help_width());
  for (int blank = row; blank < layout.page_bottom(); ++blank) PutBlanksAt({layout.menu_left(), blank}, blank_width);
  // More follows if options are left or the last one drawn is cut off. With the page ending at row
  // 20, an option of 4 lines from row 18 brings the row to 22, so the arrow shows; at exactly 20
  // everything fitted.
  DrawArrowRow(layout, layout.page_bottom(), ARROW_DOWN,
               std::cmp_less(option, menu.size()) || row > layout.page_bottom());
}

}  // namespace lumvo::setup::presenter
