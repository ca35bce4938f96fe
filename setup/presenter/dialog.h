// The box in the middle of the screen with which the presenter tells and asks.
#pragma once

#include "base/hii/console_drawing.h"

namespace lumvo::setup::presenter {

using DialogLines = std::initializer_list<Text>;

// Whether the key is the first letter of the answer, in either case.
bool IsAnswer(EFI_INPUT_KEY key, Text answer);

// A box of that width around that many rows, centred between the area's sides.
ScreenArea DialogBox(ScreenArea area, int width, int first_row, int rows);

// A line that begins with a blank is shown as an input field.
void DrawDialogLines(ScreenArea area, ScreenArea box, DialogLines lines);

void DrawDialog(ScreenArea area, DialogLines lines);

// Draws the dialog and gives the next key.
EFI_INPUT_KEY ShowDialog(ScreenArea area, DialogLines lines);

// Until Enter is pressed.
void ShowMessage(ScreenArea area, Text message);

}  // namespace lumvo::setup::presenter
