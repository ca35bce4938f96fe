// A box of text lines in the middle of the console, with which a form's driver tells or asks the user something.
#pragma once

#include "base/hii/console_drawing.h"
#include "base/services/keys.h"

namespace lumvo::inline base {

inline constexpr size_t kPopupColor = EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLUE);

// Gives the next key. The box stays until something is drawn over it.
EFI_INPUT_KEY ShowPopupBox(std::initializer_list<Text> lines);

void ShowPopupBoxUntilEnter(std::initializer_list<Text> lines);

}  // namespace lumvo::inline base
