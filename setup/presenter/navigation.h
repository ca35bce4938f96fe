// Which part of a menu is on the page and which option is highlighted, and how the keys move both. Draws nothing.
#pragma once

#include <optional>

#include "setup/presenter/menu.h"

namespace lumvo::setup::presenter {

struct PageStart {
  friend bool operator==(const PageStart&, const PageStart&) = default;

  int option = 0;
  int skip = 0;  // Its lines that are scrolled off above.
};

struct MenuPosition {
  friend bool operator==(const MenuPosition&, const MenuPosition&) = default;

  PageStart page;
  int highlight = 0;  // While a long text is scrolled past, an option that cannot take the highlight.
  int part = 0;       // Of a date or time.
};

enum class Move { kUp, kDown, kLeft, kRight, kPageUp, kPageDown };

// The menu is not empty.
class MenuNavigator {
 public:
  MenuNavigator(const Menu& menu, int page_rows) : menu_(menu), rows_(page_rows) {}

  MenuPosition AtTop() const;

  // The page starts with the given one if the highlight is then on it, and else ends with the highlight.
  MenuPosition At(int highlight, std::optional<PageStart> page = std::nullopt) const;

  MenuPosition After(Move move, MenuPosition position) const;

  // The row of an option's first line, counted from the page's first; negative above it.
  int RowOf(int option, PageStart page) const;

 private:
  enum Direction { kUpward = -1, kDownward = 1 };

  struct Search {
    int option;
    int rows_passed;
    bool ran_out;  // Of options.
  };

  int last() const { return static_cast<int>(menu_.size()) - 1; }
  int Lines(int option) const { return menu_[option].lines; }

  Search FindNextSelectableOption(Direction direction, int start, int row_limit) const;
  int FirstSelectableWithin(Direction direction, int start, int row_limit) const;
  PageStart WalkBackRows(int option, int rows) const;
  PageStart PageEndingWith(int option) const;
  PageStart ScrolledDown(PageStart page, int rows, int at_most_to) const;
  int KeepIfInSight(int old_highlight, Search found) const;

  MenuPosition Up(MenuPosition position) const;
  MenuPosition Down(MenuPosition position) const;
  MenuPosition PageUp(MenuPosition position) const;
  MenuPosition PageDown(MenuPosition position) const;

  const Menu& menu_;
  int rows_;
};

}  // namespace lumvo::setup::presenter
