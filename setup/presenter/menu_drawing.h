// Draws the page of a menu.
#pragma once

#include "setup/presenter/navigation.h"

namespace lumvo::setup::presenter {

// The lines of the option that fall on the page, with its first line on that row of the screen. The highlight is
// given as the part that has it.
void DrawMenuOption(const Layout& layout, const MenuOptionRecord& option, int row, std::optional<int> highlight);

// Everything in the menu's area but the help column.
void DrawMenu(const Layout& layout, const Menu& menu, MenuPosition position);

}  // namespace lumvo::setup::presenter
