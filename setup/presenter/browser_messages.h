// The messages and questions that the browser has the presenter put to the user.
#pragma once

#include "base/hii/console_drawing.h"
#include "setup/presenter/records.h"

namespace lumvo::setup::presenter {

// The message for the form's status. Those that are questions set the result's action.
void ShowBrowserStatus(ScreenArea area, const DisplayedForm& form, DisplayResult& result);

BrowserAction AskToSaveChanges(ScreenArea area);

// Whether the user wants a hot key's action carried out. Some need no asking.
bool ConfirmAction(ScreenArea area, BrowserAction action);

}  // namespace lumvo::setup::presenter
