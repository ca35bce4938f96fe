// Wraps the highlighted option's help into the help column, and turns its pages with the "More" lines.
#include "setup/presenter/help_column.h"

#include "setup/presenter/colors.h"
#include "setup/presenter/texts.h"
#include "setup/presenter/value_text.h"
#include "setup/presenter/wrapping.h"

namespace lumvo::setup::presenter {
namespace {

String HelpText(const MenuOptionRecord& option, EFI_HII_HANDLE list) {
  const Opcode opcode = option.opcode();
  String text;
  if (opcode.statement().Help != 0 && option.CanTakeHighlight()) {
    text = GetStringOrPlaceholder(list, opcode.statement().Help);
  }
  if (IsDateOrTime(opcode) && ClockPart::Of(opcode, 0).IsUnknown(option.statement->Value.Value)) {
    Ignore(text.Append(OwnText(kClockFailed)));
  }
  return text;
}

}  // namespace

void HelpColumn::Show(const MenuOptionRecord* option, EFI_HII_HANDLE list) {
  if (layout_.modal) return;
  text_ = option == nullptr ? String() : HelpText(*option, list);
  page_ = 0;
  Draw();
}

void HelpColumn::TurnPage(int direction) {
  if (page_ + direction < 0 || page_ + direction >= Paginate().pages) return;
  page_ += direction;
  Draw();
}

HelpColumn::Paging HelpColumn::Paginate() const {
  const int rows = layout_.page_rows();
  const int lines = LineWrapper(text_, wrap_width()).Count();
  if (lines <= rows) return {1, 0, 0};

  Paging paging{2, LineWrapper(OwnText(kMoreAbove), wrap_width()).Count(),
                LineWrapper(OwnText(kMoreBelow), wrap_width()).Count()};
  if (paging.up_rows + paging.down_rows >= rows) paging.up_rows = paging.down_rows = 1;
  const int beyond_first = lines - (rows - paging.down_rows);
  const int per_page = rows - paging.up_rows - paging.down_rows;
  if (beyond_first > rows - paging.up_rows) paging.pages = 1 + (beyond_first + per_page - 1) / per_page;
  return paging;
}

void HelpColumn::Draw() const {
  const Paging paging = Paginate();
  const int top = layout_.page_top() + (page_ > 0 ? paging.up_rows : 0);
  const int bottom = layout_.page_bottom() - (page_ < paging.pages - 1 ? paging.down_rows : 0);
  DrawMore(OwnText(kMoreAbove), layout_.page_top(), top - layout_.page_top());
  DrawMore(OwnText(kMoreBelow), bottom, layout_.page_bottom() - bottom);

  LineWrapper lines(text_, wrap_width());
  if (page_ > 0) lines.Skip(paging.up_rows + page_ * (layout_.page_rows() - paging.up_rows - paging.down_rows));
  SetTextColor(kRemarkColor);
  for (int row = top; row < bottom; ++row) {
    const TextLine line = lines.WrapTextLine().value_or(TextLine());
    PutPaddedStringAt({layout_.help_column(), row}, line.text, layout_.help_width(), line.glyphs);
  }
  MoveCursorTo({layout_.area.right - 1, layout_.page_bottom() - 1});
}

void HelpColumn::DrawMore(Text text, int row, int rows) const {
  LineWrapper lines(text, wrap_width());
  for (ScreenPoint point{layout_.help_column(), row}; point.row < row + rows; ++point.row) {
    const TextLine line = lines.WrapTextLine().value_or(TextLine());
    SetTextColor(kMoreColor);
    PutBlanksAt(point, layout_.help_width());
    PutStringAt({layout_.area.right - 2 - line.Width(), point.row}, line.text, line.glyphs);
  }
}

}  // namespace lumvo::setup::presenter
