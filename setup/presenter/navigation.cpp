// Moves the highlight and the page through a menu a line or a page at a time, past what cannot take the highlight.
#include "setup/presenter/navigation.h"

#include "setup/presenter/value_text.h"

namespace lumvo::setup::presenter {

// Works out a new page start and highlight from the old position and the lines that each option
// takes, and changes nothing itself. A step up or down turns the highlight into a row of the page,
// searches from there for an option that can take the highlight, and scrolls only if the one found
// does not fit. Running out of options leads round to the other end of the menu. The highlight
// passed in must be the index of an option, as it is used unchecked.
MenuPosition MenuNavigator::AtTop() const { return {.highlight = FirstSelectableWithin(kDownward, 0, rows_)}; }

MenuPosition MenuNavigator::At(int highlight, std::optional<PageStart> page) const {
  const bool in_sight = page && page->option <= highlight && page->skip < Lines(page->option) &&
                        RowOf(highlight + 1, {page->option + 1}) < rows_;
  return {in_sight ? *page : PageEndingWith(highlight), highlight};
}

MenuPosition MenuNavigator::After(Move move, MenuPosition position) const {
  switch (move) {
    case Move::kUp: return Up(position);
    case Move::kDown: return Down(position);
    case Move::kPageUp: return PageUp(position);
    case Move::kPageDown: return PageDown(position);
    case Move::kLeft:
    case Move::kRight: break;
  }
  if (IsDateOrTime(menu_[position.highlight].opcode())) {
    // The part stops at either end instead of wrapping. Moves to another option build a new
    // position, in which the part is 0 again.
    position.part = std::clamp(position.part + (move == Move::kLeft ? -1 : 1), 0, ClockPart::kCount - 1);
  }
  return position;
}

// At most one of the loops runs. On a page that starts with option 2, one line skipped, and with
// options 2 and 3 taking 3 lines and 1, option 4 is at row -1 + 3 + 1 = 3.
int MenuNavigator::RowOf(int option, PageStart page) const {
  int row = -page.skip;
  for (int above = page.option; above < option; ++above) row += Lines(above);
  for (int hidden = option; hidden < page.option; ++hidden) row -= Lines(hidden);
  return row;
}

// Ends at the first option that can take the highlight or that passes the limit.
MenuNavigator::Search MenuNavigator::FindNextSelectableOption(Direction direction, int start, int row_limit) const {
  int rows = 0;
  int option = start;
  for (; option >= 0 && option <= last(); option += direction) {
    if (row_limit < rows + Lines(option) || menu_[option].CanTakeHighlight()) return {option, rows, false};
    rows += Lines(option);
  }
  // Steps back to the last index tried, so that the result stays in the menu.
  return {option - direction, rows, true};
}

// The same, but ends in front of an option that passes the limit.
int MenuNavigator::FirstSelectableWithin(Direction direction, int start, int row_limit) const {
  const Search found = FindNextSelectableOption(direction, start, row_limit);
  const bool passes = !found.ran_out && row_limit < found.rows_passed + Lines(found.option);
  // The start is returned even if it passes the limit itself.
  return passes && found.option != start ? found.option - direction : found.option;
}

// The page on which that many rows stand above the option, if there are as many.
PageStart MenuNavigator::WalkBackRows(int option, int rows) const {
  while (option > 0 && rows > 0) rows -= Lines(--option);
  // What was walked too far becomes the skip. For 5 rows above, with options of 3 and then 4
  // lines, the count goes 5, 2, -2, so the page starts two lines into the second.
  return {option, std::max(0, -rows)};
}

// An option taller than the page shows its end: 12 lines on 10 rows give a count of -2 and so a
// skip of 2.
PageStart MenuNavigator::PageEndingWith(int option) const { return WalkBackRows(option, rows_ - Lines(option)); }

PageStart MenuNavigator::ScrolledDown(PageStart page, int rows, int at_most_to) const {
  page.skip += rows;
  while (page.option < at_most_to && page.skip >= Lines(page.option)) page.skip -= Lines(page.option++);
  // A page never starts inside the option that bounds the scrolling, so a found option taller than
  // the page shows its beginning first.
  return page.option == at_most_to ? PageStart{at_most_to} : page;
}

// Scrolling past what cannot take the highlight leaves it where it was for as long as that can be seen.
int MenuNavigator::KeepIfInSight(int old_highlight, Search found) const {
  const bool keep = !menu_[found.option].CanTakeHighlight() && menu_[old_highlight].CanTakeHighlight() &&
                    rows_ > found.rows_passed + Lines(found.option);
  return keep ? old_highlight : found.option;
}

MenuPosition MenuNavigator::Up(MenuPosition position) const {
  const int row = std::max(0, RowOf(position.highlight, position.page));
  const Search found = FindNextSelectableOption(kUpward, position.highlight - 1, row);
  if (found.ran_out) {
    // The highlight is on the first option, some of whose lines are scrolled off. They come back
    // first, and only the next press wraps to the end.
    if (position.page != PageStart{}) return {.highlight = position.highlight};
    return {PageEndingWith(last()), FirstSelectableWithin(kUpward, last(), rows_ - 1)};
  }
  const bool scrolls = row < Lines(found.option) + found.rows_passed;
  const PageStart page = scrolls ? PageStart{found.option} : position.page;
  return {page, KeepIfInSight(position.highlight, found)};
}

MenuPosition MenuNavigator::Down(MenuPosition position) const {
  const int next = position.highlight + 1;
  const int next_row = RowOf(next, position.page);
  const Search found = FindNextSelectableOption(kDownward, next, rows_ - next_row);
  if (found.ran_out) return {.highlight = FirstSelectableWithin(kDownward, 0, rows_ - 1)};

  // With 10 rows, a next row of 8, one row passed and 3 lines in the found option, the page
  // scrolls by 8 + 1 + 3 - 10 = 2.
  const int excess = next_row + found.rows_passed + Lines(found.option) - rows_;
  const PageStart page = excess > 0 ? ScrolledDown(position.page, excess, found.option) : position.page;
  return {page, KeepIfInSight(position.highlight, found)};
}

MenuPosition MenuNavigator::PageUp(MenuPosition position) const {
  const PageStart old = position.page;
  // Inside a long option the page moves back without leaving it.
  if (old.skip >= rows_) return {{old.option, old.skip - rows_}, old.option};
  const PageStart page = WalkBackRows(old.option, rows_ - old.skip);
  // The search counts from the option's first line, so the skipped lines are added to the limit.
  return {page, FirstSelectableWithin(kDownward, page.option, rows_ - 1 + page.skip)};
}

MenuPosition MenuNavigator::PageDown(MenuPosition position) const {
  const int rows_used = RowOf(last() + 1, position.page);
  if (rows_used <= rows_) return {position.page, FirstSelectableWithin(kUpward, last(), rows_used)};
  // More than a page of rows is left here, so the bound behind the last option is not reached.
  const PageStart page = ScrolledDown(position.page, rows_, last() + 1);
  return {page, FirstSelectableWithin(kDownward, page.option, rows_ - 1 + page.skip)};
}

}  // namespace lumvo::setup::presenter
