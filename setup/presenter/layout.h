// Where everything stands on the screen while a form is shown.
#pragma once

#include "base/hii/console_drawing.h"
#include "setup/presenter/records.h"

namespace lumvo::setup::presenter {

struct Layout {
  static constexpr int kTitleRows = 3;
  static constexpr int kBannerRows = 6;
  static constexpr int kBannerColumns = 3;
  static constexpr int kHotKeysPerRow = 3;
  static constexpr int kPromptIndent = 3;
  static constexpr int kNestedIndent = 2;

  // EFI_INVALID_PARAMETER if the form's area is not on the console, or is too small.
  static Result<Layout> Of(const DisplayedForm& form, ScreenArea console);

  int third() const { return area.width() / 3; }
  int prompt_width() const { return area.width() - 1 - 2 * third(); }
  int value_width() const { return third() + 1; }
  int help_width() const { return third() - 3; }
  int margin() const { return modal ? area.width() / 6 : 0; }

  int menu_left() const { return area.left + margin(); }
  int menu_width() const { return area.width() - 2 * margin(); }
  int value_column() const { return menu_left() + kPromptIndent + prompt_width(); }
  int help_column() const { return area.right - help_width(); }
  int arrow_column() const { return area.left + prompt_width() + value_width() + 1; }

  // The menu's first and last rows hold the scroll arrows, and the page of options lies between them.
  int menu_top() const { return area.top + (front_page ? kBannerRows : kTitleRows); }
  int menu_bottom() const { return area.bottom - 1 - footer_rows; }
  int page_top() const { return menu_top() + 1; }
  int page_bottom() const { return menu_bottom() - 1; }
  int page_rows() const { return page_bottom() - page_top(); }

  ScreenArea area;
  int footer_rows;
  bool front_page;
  bool modal;
  EFI_STRING_ID banner[kBannerRows][kBannerColumns];
};

}  // namespace lumvo::setup::presenter
