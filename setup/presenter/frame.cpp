// Draws the title box or the front page's banner, the footer's boxes, and the marks of the last row.
#include "setup/presenter/frame.h"

#include "setup/presenter/colors.h"
#include "setup/presenter/texts.h"

namespace lumvo::setup::presenter {
namespace {

void DrawBanner(const Layout& layout, EFI_HII_HANDLE list) {
  const ScreenArea area = layout.area;
  BlankScreenRows({area.left, area.right, area.top, layout.menu_top()}, kRemarkColor);
  for (int line = 0; line < Layout::kBannerRows; ++line) {
    for (int alignment = 0; alignment < Layout::kBannerColumns; ++alignment) {
      const EFI_STRING_ID id = layout.banner[line][alignment];
      if (id == 0) continue;
      const int column = area.left + std::max(1, alignment * area.width() / Layout::kBannerColumns);
      PutStringAt({column, area.top + line}, ClipToWidth(GetStringOrPlaceholder(list, id), area.right - column));
    }
  }
  BlankScreenRows({area.left, area.right, layout.menu_bottom(), area.bottom - 1}, kKeyHelpColor);
}

void DrawBoxes(const Layout& layout, Text title) {
  const ScreenArea area = layout.area;
  SetTextColor(kFrameColor);
  DrawBorder({area.left, area.right, area.top, layout.menu_top()});
  title = ClipToWidth(title, area.width() - 2);
  const int column = std::max(area.left + 1, (area.left + area.right - MeasureDisplayWidth(title) - 1) / 2);
  const ScreenPoint start = PutBlanksAt({area.left + 1, area.top + 1}, column - area.left - 1);
  PutPaddedStringAt(start, title, area.right - 1 - column);
  DrawBorder({area.left, area.right, layout.menu_bottom(), area.bottom - 1});
}

}  // namespace

void DrawFrame(const Layout& layout, const DisplayedForm& form) {
  if (layout.front_page) {
    DrawBanner(layout, form.HiiHandle);
  } else {
    DrawBoxes(layout, GetStringOrPlaceholder(form.HiiHandle, form.Title));
  }
  BlankLastRow(layout);  // A program that a callback started may have written there.
  ShowStatusMark(layout, StatusMark::kConfigurationChanged, form.SettingsChanged != 0);
}

void BlankLastRow(const Layout& layout) {
  const ScreenArea area = layout.area;
  BlankScreenRows({area.left, area.right - 1, area.bottom - 1, area.bottom}, kClearedColor);
}

void ShowStatusMark(const Layout& layout, StatusMark mark, bool on) {
  const bool error = mark == StatusMark::kInputError;
  const ScreenPoint point{layout.area.left + (error ? 1 : 2) * layout.third(), layout.area.bottom - 1};
  const Text text =
      ClipToWidth(error ? OwnText(kInputErrorMark) : OwnText(kChangedMark), layout.area.right - 1 - point.column);
  if (on) {
    SetTextColor(error ? kInputErrorColor : kChangedColor);
    PutStringAt(point, text);
  } else {
    SetTextColor(kClearedColor);
    PutBlanksAt(point, MeasureDisplayWidth(text));
  }
}

}  // namespace lumvo::setup::presenter
