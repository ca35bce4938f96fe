// What surrounds the menu: the title box or the banner, the footer, and the marks on the last row.
#pragma once

#include "setup/presenter/layout.h"

namespace lumvo::setup::presenter {

void DrawFrame(const Layout& layout, const DisplayedForm& form);

// But for its last place: printing there would scroll the console.
void BlankLastRow(const Layout& layout);

enum class StatusMark { kInputError, kConfigurationChanged };

void ShowStatusMark(const Layout& layout, StatusMark mark, bool on);

}  // namespace lumvo::setup::presenter
