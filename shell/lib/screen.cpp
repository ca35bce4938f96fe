// Asks and moves the console.
#include "shell/lib/screen.h"

namespace lumvo::shell::inline lib {

ScreenSize QueryScreenSize(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& console) {
  constexpr ScreenSize kFirstMode{80, 25};
  ScreenSize size{};
  const EFI_STATUS status =
      console.QueryMode(&console, static_cast<size_t>(console.Mode->Mode), &size.columns, &size.rows);
  return EFI_ERROR(status) || size.columns == 0 || size.rows == 0 ? kFirstMode : size;
}

CursorPosition QueryCursor(const EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& console) {
  return {static_cast<size_t>(console.Mode->CursorColumn), static_cast<size_t>(console.Mode->CursorRow)};
}

void MoveCursorTo(CursorPosition position) {
  // A move costs a serial line several bytes.
  if (position != QueryCursor()) Ignore(ConOut().SetCursorPosition(&ConOut(), position.column, position.row));
}

}  // namespace lumvo::shell::inline lib
