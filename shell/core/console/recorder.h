// The console output while the shell runs: it passes everything on to the real console, keeps it for scrolling back,
// and is where output halts and pages break.
#pragma once

#include "base/services/adapter.h"
#include "shell/core/console/console_swap.h"
#include "shell/core/console/screen_history.h"

namespace lumvo::shell::core {

class ConsoleRecorder : public Implements<ConsoleRecorder, EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "coPD"_signature;

  ConsoleRecorder();

  // From here until its end, this is the system table's console.
  Result<void> Begin();

  // From here on nothing reaches the screen.
  void RefuseOutput() { refused_ = true; }

  // Counts a new page, and lets output through again that the user had quit.
  void StartPage();

  // By half a screen, and back to where the cursor is.
  void RecorderScrollPage(bool forward);
  void ShowLiveRows();

  Result<void> Reset(bool extended_verification);
  EFI_STATUS OutputString(TerminatedText text);
  EFI_STATUS TestString(const CHAR16* text) { return real_.TestString(&real_, text); }
  Result<void> QueryMode(size_t mode, size_t* columns, size_t* rows) {
    return real_.QueryMode(&real_, mode, columns, rows);
  }
  Result<void> SetMode(size_t mode);
  Result<void> SetAttribute(size_t attribute) { return real_.SetAttribute(&real_, attribute); }
  Result<void> ClearScreen();
  Result<void> SetCursorPosition(size_t column, size_t row);
  Result<void> EnableCursor(bool visible);

 private:
  uint8_t Attribute() const { return static_cast<uint8_t>(real_.Mode->Attribute); }
  Result<void> RecorderAllocateHistory();
  EFI_STATUS RecorderWriteThrough(TerminatedText text);
  Result<void> WritePages(Text text);
  Result<void> CountRow();
  void RecorderRedrawWindow();
  void RedrawRow(size_t row);

  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL& real_ = ConOut();
  ScreenHistory history_;
  size_t page_row_counter_ = 0;
  bool output_enabled_ = true;
  bool refused_ = false;
  bool cursor_visible_ = false;
  ConsoleSwap<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL> swap_{SystemTable().ConOut, SystemTable().ConsoleOutHandle};
};

}  // namespace lumvo::shell::core
