// What each key does to the line being typed.
#include "shell/core/console/line_editor.h"

#include "base/print/console.h"
#include "shell/core/console/core.texts.h"
#include "shell/core/console/file_consoles.h"
#include "shell/lib/prompt.h"

namespace lumvo::shell::core {
namespace {

constexpr size_t kHistoryLines = 32;
constexpr size_t kSmallestBuffer = 2 * sizeof(CHAR16);

void EndLine(EditedLine& line) {
  line.MoveTo(line.View().size());
  Ignore(ConOut().OutputString(&ConOut(), u"\r\n"));
}

Result<void> Complete(EditedLine& line, std::optional<Completion>& completion) {
  if (!completion) completion = TRY(Completion::For(line.View()));
  line.ReplaceFrom(completion->Position(), TRY(completion->NextName()));
  return {};
}

}  // namespace

Result<void> StdInFile::Read(size_t& size, void* buffer) {
  if (size < kSmallestBuffer) {
    size = kSmallestBuffer;
    return EFI_BUFFER_TOO_SMALL;
  }
  const std::span characters(static_cast<CHAR16*>(buffer), size / sizeof(CHAR16));
  const Result<size_t> length = ReadConsoleLine(characters);
  std::ranges::fill(characters.subspan(length.value_or(0)), u'\0');
  size = length.value_or(0) * sizeof(CHAR16);
  return length.Status();
}

Result<size_t> StdInFile::ReadConsoleLine(std::span<CHAR16> buffer) {
  Editing editing{EditedLine(buffer), command_history_.size()};
  for (;;) {
    const EFI_INPUT_KEY key = TRY(NextEditingKey());
    if (key.UnicodeChar != CHAR_TAB) editing.completion.reset();
    if (key.UnicodeChar == CHAR_CARRIAGE_RETURN) {
      EndLine(editing.line);
      Remember(editing.line.View());
      return editing.line.View().size();
    }
    if (key.UnicodeChar != CHAR_NULL) {
      HandleCharacter(editing, key.UnicodeChar);
    } else if (key.ScanCode == SCAN_F7) {
      EndLine(editing.line);
      ShowHistory();
      return size_t{0};
    } else {
      HandleScanCode(editing, key.ScanCode);
    }
  }
}

// Scrolls for as long as the keys say so.
Result<EFI_INPUT_KEY> StdInFile::NextEditingKey() {
  for (;;) {
    const Result<EFI_INPUT_KEY> key = WaitForKey();
    // A keyboard may still come up with a key; a file that has ended will not.
    if (key.Status() == EFI_NOT_READY && !FileTextIn::IsConsoleInput()) continue;
    if (!key || key->UnicodeChar != CHAR_NULL || (key->ScanCode != SCAN_PAGE_UP && key->ScanCode != SCAN_PAGE_DOWN)) {
      recorder_.ShowLiveRows();
      return key;
    }
    recorder_.RecorderScrollPage(key->ScanCode == SCAN_PAGE_DOWN);
  }
}

void StdInFile::HandleCharacter(Editing& editing, CHAR16 character) const {
  EditedLine& line = editing.line;
  if (character == CHAR_TAB) {
    Ignore(Complete(line, editing.completion));
  } else if (character == CHAR_BACKSPACE && line.InsertionPoint() > 0) {
    line.Erase(line.InsertionPoint() - 1);
  } else if (character >= u' ') {
    line.Type(character, insert_editing_);
  }
}

void StdInFile::HandleScanCode(Editing& editing, uint16_t scan_code) {
  EditedLine& line = editing.line;
  const size_t point = line.InsertionPoint();
  switch (scan_code) {
    case SCAN_UP: return Recall(editing, false);
    case SCAN_DOWN: return Recall(editing, true);
    case SCAN_RIGHT: return line.MoveTo(point + 1);
    case SCAN_LEFT: return line.MoveTo(point == 0 ? 0 : point - 1);
    case SCAN_HOME: return line.MoveTo(0);
    case SCAN_END: return line.MoveTo(line.View().size());
    case SCAN_DELETE: return line.Erase(point);
    case SCAN_ESC: return line.ReplaceFrom(0, {});
    case SCAN_INSERT: insert_editing_ = !insert_editing_; return;
    default: return;
  }
}

void StdInFile::Recall(Editing& editing, bool newer) const {
  const size_t places = command_history_.size() + 1;
  editing.recalled = (editing.recalled + (newer ? 1 : places - 1)) % places;
  if (editing.recalled < command_history_.size()) editing.line.ReplaceFrom(0, command_history_[editing.recalled]);
}

void StdInFile::Remember(Text line) {
  Result<String> copy = String::From(line);
  if (line.empty() || !copy) return;
  if (command_history_.size() == kHistoryLines) command_history_.Erase(0);
  Ignore(command_history_.Append(std::move(*copy)));
}

void StdInFile::ShowHistory() const {
  constexpr size_t kNumberWidth = 5;
  const ScreenSize screen = QueryScreenSize();
  size_t rows_used = 0;
  size_t number = 0;
  for (const String& line : command_history_) {
    const size_t rows = (line.size() + kNumberWidth) / screen.columns + 1;
    if (rows_used + rows >= screen.rows) {
      if (!AskUserResponseHii(PromptKind::kEnterContinue, kEnterToContinue)) return;
      rows_used = 0;
    }
    PrintToConsole(u"%2d. %s\n", ++number, line);
    rows_used += rows;
  }
}

// Files tell their size, and NUL and variables take writes.
bool IsKeyboard(const File& file) {
  size_t nothing = 0;
  return file.Info().Status() == EFI_UNSUPPORTED && file.Get()->Write(file.Get(), &nothing, u"") == EFI_UNSUPPORTED;
}

}  // namespace lumvo::shell::core
