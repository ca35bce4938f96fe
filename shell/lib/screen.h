// The console's size and cursor. These stay the screen's while a command's output is redirected.
#pragma once

#include "base/image/image.h"
#include "uefi/protocol/simple_text_input.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::shell::inline lib {

inline EFI_SIMPLE_TEXT_INPUT_PROTOCOL& ConIn() { return *SystemTable().ConIn; }
inline EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& ConOut() { return *SystemTable().ConOut; }

struct ScreenSize {
  size_t columns;
  size_t rows;
};

struct CursorPosition {
  size_t column;
  size_t row;

  bool operator==(const CursorPosition&) const = default;
};

// Of the current mode; 80 by 25, which every console has, when it does not say.
ScreenSize QueryScreenSize(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& console = ConOut());

CursorPosition QueryCursor(const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& console = ConOut());

void MoveCursorTo(CursorPosition position);
inline void MoveToLineStart() { MoveCursorTo({0, QueryCursor().row}); }

}  // namespace lumvo::shell::inline lib
