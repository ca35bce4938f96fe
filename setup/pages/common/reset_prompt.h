// What setup does when the browser says that a change takes effect only after a reset.
#pragma once

namespace lumvo::setup::pages {

// Tells the user, waits for Enter and resets the machine.
void AskForResetAndReset();

// Only if the browser asks for one.
void ResetIfBrowserRequires();

}  // namespace lumvo::setup::pages
