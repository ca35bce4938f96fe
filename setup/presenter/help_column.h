// The help for the highlighted option, in pages if it is longer than the column.
#pragma once

#include "setup/presenter/menu.h"

namespace lumvo::setup::presenter {

class HelpColumn {
 public:
  explicit HelpColumn(const Layout& layout) : layout_(layout) {}

  // The first page; null is the empty menu.
  void Show(const MenuOptionRecord* option, EFI_HII_HANDLE list);

  // Does nothing beyond the first or last page.
  void TurnPage(int direction);

 private:
  // How the rows are shared between the help and the "More" lines.
  struct Paging {
    int pages;
    int up_rows;
    int down_rows;
  };

  int wrap_width() const { return layout_.help_width() - 1; }
  Paging Paginate() const;
  void Draw() const;
  void DrawMore(Text text, int row, int rows) const;

  const Layout& layout_;
  String text_;
  int page_ = 0;
};

}  // namespace lumvo::setup::presenter
