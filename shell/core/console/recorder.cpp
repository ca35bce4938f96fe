// Records, pages and redraws console output.
#include "shell/core/console/recorder.h"

#include "shell/core/console/break_keys.h"
#include "shell/core/console/core.texts.h"
#include "shell/lib/break.h"
#include "shell/lib/prompt.h"

namespace lumvo::shell::core {
namespace {

constexpr EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL kRecorder{
    .Reset = Method<&ConsoleRecorder::Reset>,
    .OutputString = Method<&ConsoleRecorder::OutputString>,
    .TestString = Method<&ConsoleRecorder::TestString>,
    .QueryMode = Method<&ConsoleRecorder::QueryMode>,
    .SetMode = Method<&ConsoleRecorder::SetMode>,
    .SetAttribute = Method<&ConsoleRecorder::SetAttribute>,
    .ClearScreen = Method<&ConsoleRecorder::ClearScreen>,
    .SetCursorPosition = Method<&ConsoleRecorder::SetCursorPosition>,
    .EnableCursor = Method<&ConsoleRecorder::EnableCursor>,
};

// How many characters take the cursor from a column into the next row; npos if the text stays in its row.
size_t LengthOfRow(Text text, size_t column, size_t columns) {
  for (size_t index = 0; index < text.size(); ++index) {
    if (text[index] == CHAR_CARRIAGE_RETURN) {
      column = 0;
    } else if (text[index] == CHAR_BACKSPACE) {
      if (column > 0) --column;
    } else if (text[index] == CHAR_LINEFEED || ++column >= columns) {
      return index + 1;
    }
  }
  return Text::npos;
}

}  // namespace

ConsoleRecorder::ConsoleRecorder() : Implements(kRecorder) {}

Result<void> ConsoleRecorder::Begin() {
  TRY(RecorderAllocateHistory());
  return swap_.Begin(Interface(), ImageHandle());
}

Result<void> ConsoleRecorder::RecorderAllocateHistory() {
  Interface()->Mode = real_.Mode;
  cursor_visible_ = real_.Mode->CursorVisible != 0;
  return history_.Allocate(QueryScreenSize(real_), QueryCursor(real_));
}

void ConsoleRecorder::StartPage() {
  page_row_counter_ = 0;
  output_enabled_ = true;
}

Result<void> ConsoleRecorder::Reset(bool extended_verification) {
  TRY(real_.Reset(&real_, extended_verification));
  return RecorderAllocateHistory();
}

Result<void> ConsoleRecorder::SetMode(size_t mode) {
  TRY(real_.SetMode(&real_, mode));
  TRY(RecorderAllocateHistory());
  Ignore(ClearScreen());
  return {};
}

Result<void> ConsoleRecorder::ClearScreen() {
  if (refused_) return EFI_UNSUPPORTED;
  TRY(real_.ClearScreen(&real_));
  history_.ClearScreen(Attribute());
  return {};
}

Result<void> ConsoleRecorder::SetCursorPosition(size_t column, size_t row) {
  if (refused_) return EFI_UNSUPPORTED;
  TRY(real_.SetCursorPosition(&real_, column, row));
  history_.MoveCursor({column, row});
  return {};
}

Result<void> ConsoleRecorder::EnableCursor(bool visible) {
  TRY(real_.EnableCursor(&real_, visible));
  cursor_visible_ = visible;
  return {};
}

EFI_STATUS ConsoleRecorder::OutputString(TerminatedText text) {
  if (refused_) return EFI_UNSUPPORTED;
  WaitWhileOutputHalted();
  if (!output_enabled_) return EFI_DEVICE_ERROR;
  return PageBreakOn() ? WritePages(text).Status() : RecorderWriteThrough(text);
}

EFI_STATUS ConsoleRecorder::RecorderWriteThrough(TerminatedText text) {
  const EFI_STATUS status = real_.OutputString(&real_, text.CString());
  if (!EFI_ERROR(status)) history_.AppendText(text, Attribute());
  return status;
}

Result<void> ConsoleRecorder::WritePages(Text text) {
  while (!text.empty()) {
    const size_t length = LengthOfRow(text, QueryCursor(real_).column, history_.Size().columns);
    const String row = TRY(String::From(text.substr(0, length)));
    TRY(RecorderWriteThrough(row));
    text.remove_prefix(row.size());
    if (length != Text::npos) TRY(CountRow());
  }
  return {};
}

Result<void> ConsoleRecorder::CountRow() {
  if (++page_row_counter_ + 1 < history_.Size().rows) return {};
  page_row_counter_ = 0;
  SetPageBreak(false);
  const Result<UserResponse> response = AskUserResponseHii(PromptKind::kQuitContinue, kContinueOrQuit);
  SetPageBreak(true);
  if (!response) return EFI_DEVICE_ERROR;
  if (*response == UserResponse::kContinue) return {};
  output_enabled_ = false;
  RequestBreak();
  return EFI_DEVICE_ERROR;
}

void ConsoleRecorder::RecorderScrollPage(bool forward) {
  if (history_.ScrollView(forward)) RecorderRedrawWindow();
}

void ConsoleRecorder::ShowLiveRows() {
  if (history_.ReturnToLiveRows()) RecorderRedrawWindow();
}

void ConsoleRecorder::RecorderRedrawWindow() {
  if (refused_) return;
  const size_t attribute = Attribute();
  Ignore(real_.EnableCursor(&real_, false));
  Ignore(real_.ClearScreen(&real_));
  for (size_t row = 0; row < history_.Size().rows; ++row) RedrawRow(row);
  Ignore(real_.SetAttribute(&real_, attribute));
  if (history_.IsScrolledBack()) return;
  Ignore(real_.SetCursorPosition(&real_, history_.Cursor().column, history_.Cursor().row));
  Ignore(real_.EnableCursor(&real_, cursor_visible_));
}

void ConsoleRecorder::RedrawRow(size_t row) {
  std::span cells = history_.RowInView(row);
  // Writing the screen's very last cell would scroll it.
  if (row + 1 == history_.Size().rows) cells = cells.first(cells.size() - 1);

  for (size_t column = 0; column < cells.size();) {
    const uint8_t attribute = cells[column].attribute;
    TextBuilder run;
    size_t end = column;
    for (; end < cells.size() && cells[end].character != 0 && cells[end].attribute == attribute; ++end) {
      run.Append(cells[end].character);
    }
    if (end > column) {
      Ignore(real_.SetAttribute(&real_, attribute));
      Ignore(real_.SetCursorPosition(&real_, column, row));
      Ignore(real_.OutputString(&real_, run.View().CString()));
    }
    column = std::max(end, column + 1);
  }
}

}  // namespace lumvo::shell::core
