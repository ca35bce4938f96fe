// The footer: what the keys do on the highlighted statement, and the hot keys.
#pragma once

#include "setup/presenter/layout.h"

namespace lumvo::setup::presenter {

// Without a statement, for an empty menu.
void DrawKeyHelpBar(const Layout& layout, const DisplayedForm& form, const DisplayedStatement* statement, bool editing);

}  // namespace lumvo::setup::presenter
