// What the text editor and the hex editor share: the title, status and input bars on the console, the reading of
// keys and their dispatch to commands, scrolling, the help screen, and the loading and safe saving of files.
#pragma once

#include <array>

#include "base/containers/buffer.h"
#include "base/hii/text_table.h"
#include "shell/commands/debug/editors/editors.texts.h"
#include "uefi/protocol/simple_pointer.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::shell::commands::debug::editors {

// The screen rows: the title bar, the text from row 2 on, and the status and input bar on the last.
inline constexpr size_t kTitleRow = 1;
inline constexpr size_t kFirstTextRow = 2;

// What the title bar says about the buffer.
enum class BufferKind : uint8_t { kNone, kAscii, kUnicode, kDisk, kMemory, kHexFile };

// A control code from Ctrl-A (1) to Ctrl-Z (26): the letter with only a Ctrl key held, or the bare code. Nothing
// for any other key, the code with a Ctrl bit among them.
std::optional<size_t> ControlCodeOf(const EFI_KEY_DATA& key);

// Whether a Shift, Alt, Ctrl or other modifier is reported.
bool HasModifier(const EFI_KEY_DATA& key);

// The last part (after "\" or ":") has 1 to 255 characters, and no character is a control one or " * / < > ? |.
bool IsValidEditorFileName(Text name);

// The attribute with foreground and background exchanged.
constexpr size_t InvertedAttribute(size_t attribute) { return (attribute & 7) << 4 | (attribute >> 4 & 7); }

// The first row of a window of text lines over the screen rows 2 to height - 1, and which screen row the cursor is on.
// Moving keeps the cursor's screen row while the window scrolls, except near the top of the file.
struct RowWindow {
  size_t display = kFirstTextRow;
  size_t first = 1;
  size_t file = 1;

  void MoveTo(size_t row, size_t screen_rows);
};

// The same for columns, in a screen of the given width.
struct ColumnWindow {
  size_t display = 1;
  size_t first = 1;
  size_t file = 1;

  void MoveTo(size_t column, size_t screen_columns);
};

// One axis of a pointer: its movement in counts, turned into screen cells. What is left below a cell is kept for
// the next movement. Without a resolution the axis does not move.
struct PointerAxis {
  int64_t remainder = 0;

  int64_t Scale(int32_t movement, size_t cells, uint64_t resolution);
};

// Where the mouse pointer is on the screen, kept within a box of cells.
struct MousePosition {
  size_t row;
  size_t column;
  PointerAxis across;
  PointerAxis down;

  struct Box {
    size_t first_row, last_row, first_column, last_column;
  };
  void Follow(const EFI_SIMPLE_POINTER_STATE& state, const EFI_SIMPLE_POINTER_MODE& mode, size_t screen_columns,
              size_t screen_rows, const Box& box);
};

// What a pass of an editor's loop has to handle: a change of the pointer, a key, or both.
struct EditorInput {
  std::optional<EFI_SIMPLE_POINTER_STATE> pointer;
  std::optional<EFI_KEY_DATA> key;
};

// The answer to a question of one key.
enum class Choice : uint8_t { kYes, kNo, kAll, kCancel };

// The console while an editor runs. It keeps the attribute and mode that it found, and gives them back.
class EditorConsole {
 public:
  EditorConsole();
  EditorConsole(const EditorConsole&) = delete;
  ~EditorConsole();

  // Finds the extended input, and fails without it; and the pointer.
  Result<void> Start();

  size_t Columns() const { return columns_; }
  size_t Rows() const { return rows_; }
  size_t NormalAttribute() const { return attribute_; }

  // Rows and columns count from 1.
  void Put(size_t row, size_t column, Text text, size_t attribute) const;
  void ClearScreenRow(size_t row, size_t attribute) const;
  void PlaceCursor(size_t row, size_t column) const;
  void ShowCursor(bool shown) const;
  void Clear() const;

  // Waits for a key; one that cannot be read is tried again.
  EFI_KEY_DATA ReadKey() const;

  // The pointer of the console's input, or else the first one there is; null without.
  const EFI_SIMPLE_POINTER_PROTOCOL* Pointer() const { return pointer_; }

  // Waits for a key or for the pointer to change, and reads what there is.
  EditorInput WaitForInput() const;

 private:
  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* input_ = nullptr;
  EFI_SIMPLE_POINTER_PROTOCOL* pointer_ = nullptr;
  size_t attribute_;
  int32_t mode_;
  size_t columns_ = 80;
  size_t rows_ = 25;
};

// The title bar on the first row.
class EditorHeaderLine {
 public:
  EditorHeaderLine(const EditorConsole& console, Text title) : console_(console), title_(title) {}

  struct Title {
    Text name;  // Empty for none.
    BufferKind kind = BufferKind::kNone;
    bool modified = false;
    bool read_only = false;
    uint64_t offset = 0;
    uint64_t size = 0;
  };
  void RefreshHeaderLine(const Title& title) const;

 private:
  const EditorConsole& console_;
  Text title_;
};

// The status bar on the last row.
class EditorFooterLine {
 public:
  explicit EditorFooterLine(const EditorConsole& console) : console_(console) {}

  // The text stays until the next key unless a command sets another.
  Result<void> SetStatusText(Text text);
  template <class... Arguments>
  Result<void> SetStatusText(MessageFor<Arguments...> message, const Arguments&... arguments) {
    return SetStatusText(TRY(FormatText(message, arguments...)));
  }
  Text StatusText() const { return status_; }

  // Says why a command failed, and gives the failure. Running out of memory says nothing, as it ends the editor.
  template <class... Arguments>
  EFI_STATUS Fail(EFI_STATUS failure, MessageFor<Arguments...> message, const Arguments&... arguments) {
    if (failure == EFI_OUT_OF_RESOURCES) return failure;
    const Result<void> said = SetStatusText(message, arguments...);
    return said ? failure : said.error();
  }

  // After each key and each question: an old message goes at the next drawing.
  void MarkKeyHandled() { refresh_status_ = true; }

  // A position of 0 is not shown (the hex editor's).
  void RefreshFooterLine(size_t row, size_t column, bool insert_mode, bool always = false);

 private:
  const EditorConsole& console_;
  String status_;
  bool status_changed_ = false;
  bool refresh_status_ = false;
};

// The input bar, which borrows the last row for a question.
class EditorPromptLine {
 public:
  EditorPromptLine(const EditorConsole& console, EditorFooterLine& footer) : console_(console), footer_(footer) {}

  // The answer, or nothing when Esc is pressed.
  Result<std::optional<String>> RunPrompt(Text prompt, size_t answer_size);
  Result<std::optional<String>> RunPrompt(TextId prompt, size_t answer_size);

  // The question loop of both editors: asks again while `accept` refuses the answer. Nothing when Esc is pressed.
  template <class Accept>
  Result<std::optional<String>> AskUntil(Text prompt, size_t answer_size, Accept accept) {
    for (;;) {
      std::optional<String> answer = TRY(RunPrompt(prompt, answer_size));
      if (!answer || accept(answer->View())) return answer;
    }
  }
  template <class Accept>
  Result<std::optional<String>> AskUntil(TextId prompt, size_t answer_size, Accept accept) {
    return AskUntil(TRY(prompt.Fetch()).View(), answer_size, accept);
  }

  // Asks until the answer is not empty.
  Result<std::optional<String>> AskForText(TextId prompt, size_t answer_size);

  // Asks until the answer is a hexadecimal number of at least `least`.
  Result<std::optional<uint64_t>> AskForNumber(TextId prompt, size_t answer_size, uint64_t least);

  // Asks until an answer fits; Esc cancels. Yes/No questions know no Cancel but Esc.
  Result<Choice> AskChoice(TextId prompt, std::span<const Choice> choices);

 private:
  void DrawPromptLine(Text prompt, Text answer) const;

  const EditorConsole& console_;
  EditorFooterLine& footer_;
};

inline constexpr Choice kYesNoCancel[] = {Choice::kYes, Choice::kNo, Choice::kCancel};
inline constexpr Choice kYesNo[] = {Choice::kYes, Choice::kNo};

// "File to Save: [name]", cut to 46 characters and "...]" when longer than 49.
Result<String> SavePrompt(Text name);

// Prints the rows under the title bar, and waits for Ctrl-W.
void ShowHelp(const EditorConsole& console, std::span<const TextId> rows);

// The commands of an editor by key: F1 onwards, and Ctrl-A to Ctrl-Z.
template <class Editor>
struct EditorKeyMenu {
  using Handler = Result<void> (Editor::*)();
  using EditorCtrlKeyTable = std::array<Handler, 27>;
  std::span<const Handler> function_keys;
  EditorCtrlKeyTable control_keys;
};

// Runs a bound control key, dropping its result; false for another key.
template <class Editor>
bool RunCtrlKeyCommand(Editor& editor, const EditorKeyMenu<Editor>& menu, const EFI_KEY_DATA& key) {
  const std::optional<size_t> code = ControlCodeOf(key);
  if (!code || menu.control_keys[*code] == nullptr) return false;
  Ignore((editor.*menu.control_keys[*code])());
  return true;
}

// Runs F1 onwards; a key beyond the table is "Unknown Command".
template <class Editor>
Result<void> RunFunctionKeyCommand(Editor& editor, const EditorKeyMenu<Editor>& menu, uint16_t scan_code) {
  const size_t index = scan_code - SCAN_F1;
  if (index >= menu.function_keys.size()) return editor.Footer().SetStatusText(kUnknownCommand);
  return (editor.*menu.function_keys[index])();
}

// What an editor does on each pass of its loop, besides its menu.
template <class Editor>
struct EditorSteps {
  void (Editor::*snapshot)();
  void (Editor::*handle_pointer)(const EFI_SIMPLE_POINTER_STATE& state);
  Result<void> (Editor::*handle_key)(const EFI_INPUT_KEY& key);
  Result<void> (Editor::*refresh)();
};

// The loop of both editors: the pointer, a key and its command, the screen. A failed command shows its own message,
// or a general one; running out of memory ends the loop, and so does the quit flag.
template <class Editor>
Result<void> RunEditorLoop(Editor& editor, const EditorSteps<Editor>& steps, const EditorKeyMenu<Editor>& menu) {
  while (!editor.Quitting()) {
    (editor.*steps.snapshot)();
    const EditorInput input = editor.Console().WaitForInput();
    if (input.pointer) (editor.*steps.handle_pointer)(*input.pointer);
    if (input.key) {
      const EFI_KEY_DATA& key = *input.key;
      editor.Footer().MarkKeyHandled();
      Result<void> outcome;
      if (RunCtrlKeyCommand(editor, menu, key)) {
      } else if (HasModifier(key)) {
        outcome = editor.Footer().SetStatusText(kUnknownCommand);
      } else if (key.Key.ScanCode >= SCAN_F1 && key.Key.ScanCode <= SCAN_F12) {
        outcome = RunFunctionKeyCommand(editor, menu, key.Key.ScanCode);
      } else if (key.Key.ScanCode > SCAN_F12) {
        outcome = editor.Footer().SetStatusText(kUnknownCommand);
      } else {
        outcome = (editor.*steps.handle_key)(key.Key);
      }
      if (outcome.Status() == EFI_OUT_OF_RESOURCES) return outcome;
      if (!outcome && editor.Footer().StatusText().empty()) TRY(editor.Footer().SetStatusText(kDiskErrorTryAgain));
    }
    TRY((editor.*steps.refresh)());
  }
  return {};
}

struct LoadedFile {
  Buffer bytes;
  bool read_only = false;
  bool exists = true;
};

// How an editor words a file that cannot be loaded: the text editor has a message for each cause, and gives the
// status of a file that cannot be created; the hex editor has one message for all, which names the file and the
// status.
enum class LoadWording : uint8_t { kByCause, kWithStatus };

// The whole file. One that is not there must be creatable, and loads as empty; none is left behind. A failure is said
// in the status bar, except running out of memory, which ends the editor.
Result<LoadedFile> LoadEditorFile(EditorFooterLine& footer, Text name, LoadWording wording);

// Whether the file is there: nothing when it is not, else whether it is read-only. EFI errors other than not-found
// are failures.
Result<std::optional<bool>> ReadOnlyFileAt(Text name);

// Writes the bytes beside the file first and then puts them in its place, so that a failed write leaves the old file
// whole. The new file keeps the old one's attributes, less read-only. A failure is said in the status bar, and is
// EFI_LOAD_ERROR; running out of memory says nothing.
Result<void> SaveEditorFile(EditorFooterLine& footer, Text name, Bytes bytes);

// "NewFile0.txt", "NewFile1.txt", ... the first that is not in the current directory; null when that cannot be found
// out.
Result<String> MakeNewFileName(Text extension);

// Whether two names are the same without regard to case.
bool SameFileName(Text first, Text second);

}  // namespace lumvo::shell::commands::debug::editors
