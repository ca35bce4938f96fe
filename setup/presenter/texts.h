// The presenter's own texts, which are fetched once when the first is shown, and those of the forms that it shows.
#pragma once

#include "setup/presenter/engine.texts.h"
#include "setup/presenter/frame.texts.h"

namespace lumvo::setup::presenter {

// Registers both tables; their texts are fetched in the platform's language when the first of them is shown.
Result<void> LoadTexts();
void UnloadTexts();

TerminatedText OwnText(TextId text);

// "!" for a string that the list does not have.
String GetStringOrPlaceholder(EFI_HII_HANDLE list, EFI_STRING_ID id);

}  // namespace lumvo::setup::presenter
