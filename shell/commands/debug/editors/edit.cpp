// edit: the full-screen editor of ASCII and UCS-2 text files.
#include "shell/commands/debug/editors/commands.h"
#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/text_line_store.h"
#include "shell/lib/break.h"
#include "shell/lib/environment.h"
#include "shell/lib/numbers.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

constexpr size_t kFileNameAnswer = 100;
constexpr size_t kSearchAnswer = 40;
constexpr size_t kLineNumberAnswer = 6;

class TextEditor {
 public:
  TextEditor() : header_(console_, u"UEFI EDIT"), footer_(console_), prompt_(console_, footer_) {}

  // How far the start came.
  enum class Phase : uint8_t { kConsole, kBuffer, kRunning };
  Phase Started() const { return phase_; }

  Result<void> Start(std::optional<Text> name);
  Result<void> Run();

  // For the loop and the key tables.
  EditorConsole& Console() { return console_; }
  EditorFooterLine& Footer() { return footer_; }
  bool Quitting() const { return quitting_; }
  void SnapshotTextEditorState();
  void HandlePointer(const EFI_SIMPLE_POINTER_STATE& state);
  Result<void> HandleKey(const EFI_INPUT_KEY& key);
  Result<void> RefreshEditScreen();

  Result<void> EditMenuExit();
  Result<void> EditMenuOpenFile();
  Result<void> EditMenuSaveFile();
  Result<void> EditMenuFileType();
  Result<void> EditMenuCutLine();
  Result<void> EditMenuPasteLine();
  Result<void> EditMenuSearch();
  Result<void> EditMenuSearchReplace();
  Result<void> EditMenuGoToLine();
  Result<void> ShowEditHelp();

 private:
  size_t Row() const { return store_.Row(); }
  size_t Column() const { return store_.Column(); }

  Result<void> LoadTextFile(Text name, bool keep_status);
  Result<void> SaveTextFile(Text name);
  Result<void> ReloadOwnFile() { return LoadTextFile(TRY(String::From(store_.FileName())), true); }
  Result<bool> RefuseReadOnly();
  Result<void> SearchAndAsk(Text needle, std::optional<Text> replacement);

  void RefreshTitle();
  void DrawTextRow(size_t screen_row) const;
  void RefreshTextArea();
  void DrawMousePointer();
  void PlaceTextCursor() const;

  EditorConsole console_;
  EditorHeaderLine header_;
  EditorFooterLine footer_;
  EditorPromptLine prompt_;
  TextLineStore store_;
  bool quitting_ = false;
  Phase phase_ = Phase::kConsole;
  std::optional<EditorTextLine> clipboard_;
  MousePosition mouse_{.row = kFirstTextRow, .column = 1};
  std::optional<MousePosition> shown_mouse_;  // Where the pointer was drawn.

  // What must be drawn again.
  bool redraw_everything_ = true;
  bool redraw_text_ = true;
  bool redraw_line_ = false;

  // Of the screen before the key.
  struct {
    RowWindow rows;
    ColumnWindow columns;
    bool insert_mode;
  } before_{};
  struct {
    String name;
    TextEncoding encoding;
    bool modified;
    bool read_only;
  } title_{};
};

constexpr EditorKeyMenu<TextEditor>::Handler kFunctionKeys[] = {
    &TextEditor::EditMenuGoToLine,  &TextEditor::EditMenuSaveFile,      &TextEditor::EditMenuExit,
    &TextEditor::EditMenuSearch,    &TextEditor::EditMenuSearchReplace, &TextEditor::EditMenuCutLine,
    &TextEditor::EditMenuPasteLine, &TextEditor::EditMenuOpenFile,      &TextEditor::EditMenuFileType,
    &TextEditor::EditMenuFileType,
};

constexpr EditorKeyMenu<TextEditor> kMenu = [] {
  EditorKeyMenu<TextEditor> menu{.function_keys = kFunctionKeys, .control_keys = {}};
  const auto bind = [&](char letter, EditorKeyMenu<TextEditor>::Handler handler) {
    menu.control_keys[letter - '@'] = handler;
  };
  bind('E', &TextEditor::ShowEditHelp);
  bind('F', &TextEditor::EditMenuSearch);
  bind('G', &TextEditor::EditMenuGoToLine);
  bind('K', &TextEditor::EditMenuCutLine);
  bind('O', &TextEditor::EditMenuOpenFile);
  bind('Q', &TextEditor::EditMenuExit);
  bind('R', &TextEditor::EditMenuSearchReplace);
  bind('S', &TextEditor::EditMenuSaveFile);
  bind('T', &TextEditor::EditMenuFileType);
  bind('U', &TextEditor::EditMenuPasteLine);
  return menu;
}();

constexpr TextId kHelpRows[] = {
    kHelpTitle,
    {},
    kHelpHeading,
    kHelpRule,
    kEditHelpGoToLine,
    kEditHelpSave,
    kHelpExit,
    kEditHelpSearch,
    kEditHelpReplace,
    kEditHelpCut,
    kEditHelpPaste,
    kHelpOpenFile,
    kEditHelpFileType,
    {},
    kHelpLeave,
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    kHelpRule,
};

constexpr EditorSteps<TextEditor> kSteps{
    .snapshot = &TextEditor::SnapshotTextEditorState,
    .handle_pointer = &TextEditor::HandlePointer,
    .handle_key = &TextEditor::HandleKey,
    .refresh = &TextEditor::RefreshEditScreen,
};

Result<void> TextEditor::Start(std::optional<Text> name) {
  TRY(console_.Start());
  phase_ = Phase::kBuffer;
  TRY(store_.SetTextFileName(TRY(MakeNewFileName(u"txt"))));
  phase_ = Phase::kRunning;
  console_.Clear();
  if (name) TRY(store_.SetTextFileName(*name));
  return LoadTextFile(TRY(String::From(store_.FileName())), false);
}

Result<void> TextEditor::Run() {
  TRY(RefreshEditScreen());
  return RunEditorLoop(*this, kSteps, kMenu);
}

// Loading and saving.

Result<void> TextEditor::LoadTextFile(Text name, bool keep_status) {
  const LoadedFile loaded = TRY(LoadEditorFile(footer_, name, LoadWording::kByCause));
  Result<TextLineStore> decoded = TextLineStore::Decode(loaded.bytes);
  if (decoded.Status() == EFI_LOAD_ERROR) {
    TRY(footer_.SetStatusText(kFileFormatWrong));
    return EFI_LOAD_ERROR;
  }
  TextLineStore store = TRY(std::move(decoded));
  TRY(store.SetTextFileName(name));
  store.read_only = loaded.read_only;
  store.insert_mode = store_.insert_mode;
  store.SetScreen(console_.Columns(), console_.Rows());
  store_ = std::move(store);
  // An empty text has no lines, though the editor shows one.
  const bool empty = store_.LineCount() == 1 && store_.LineSize(1) == 0 && store_.Line(1).end == LineEnd::kNone;
  if (!keep_status) TRY(footer_.SetStatusText(kLinesRead, empty ? 0 : store_.LineCount()));
  redraw_text_ = true;
  return {};
}

Result<void> TextEditor::SaveTextFile(Text name) {
  if (name == store_.FileName()) {
    if (!store_.modified) return {};
    if (store_.read_only) return footer_.SetStatusText(kReadOnlyNotSaved);
  }
  const Buffer bytes = TRY(store_.Encode());
  TRY(SaveEditorFile(footer_, name, bytes));
  store_.modified = false;
  TRY(footer_.SetStatusText(kLinesWritten, store_.LineCount()));
  TRY(store_.SetTextFileName(name));
  store_.read_only = false;
  return {};
}

// The keys and the mouse.

Result<bool> TextEditor::RefuseReadOnly() {
  if (store_.read_only) TRY(footer_.SetStatusText(kReadOnlyNotModified));
  return store_.read_only;
}

Result<void> TextEditor::HandleKey(const EFI_INPUT_KEY& key) {
  switch (TRY(store_.HandleTextKey(key))) {
    case TextChange::kNone: return {};
    case TextChange::kLine: redraw_line_ = true; return {};
    case TextChange::kAll: redraw_text_ = true; return {};
    case TextChange::kReadOnly: return footer_.SetStatusText(kReadOnlyNotModified);
    case TextChange::kUnknownKey: return footer_.SetStatusText(kUnknownCommand);
  }
  return {};
}

void TextEditor::HandlePointer(const EFI_SIMPLE_POINTER_STATE& state) {
  const EFI_SIMPLE_POINTER_MODE* mode = console_.Pointer()->Mode;
  if (mode != nullptr) {
    mouse_.Follow(state, *mode, console_.Columns(), console_.Rows(),
                  {kFirstTextRow, console_.Rows() - 1, 1, console_.Columns()});
  }
  if (!state.LeftButton) return;
  // The cell under the pointer, in the window as it stands; below the last line is the last line.
  const size_t row = std::min(store_.Rows().first + mouse_.row - kFirstTextRow, store_.LineCount());
  const size_t column = std::min(store_.Columns().first + mouse_.column - 1, store_.LineSize(row) + 1);
  store_.MoveTextCursorTo(row, column);
  mouse_.row = store_.Rows().display;
  mouse_.column = store_.Columns().display;
}

// The menu.

Result<void> TextEditor::EditMenuExit() {
  if (!store_.modified) {
    quitting_ = true;
    return {};
  }
  switch (TRY(prompt_.AskChoice(kFileModifiedSave, kYesNoCancel))) {
    case Choice::kNo: quitting_ = true; return {};
    case Choice::kYes:
      TRY(SaveTextFile(TRY(String::From(store_.FileName()))));
      quitting_ = true;
      return {};
    default: return {};
  }
}

Result<void> TextEditor::EditMenuOpenFile() {
  if (store_.modified) {
    switch (TRY(prompt_.AskChoice(kFileModifiedSave, kYesNoCancel))) {
      case Choice::kYes:
        TRY(SaveTextFile(TRY(String::From(store_.FileName()))));
        RefreshTitle();
        break;
      case Choice::kNo: break;
      default: return {};
    }
  }
  const std::optional<String> name = TRY(prompt_.AskForText(kFileNameToOpen, kFileNameAnswer));
  if (!name) return {};
  if (!IsValidEditorFileName(*name)) {
    TRY(ReloadOwnFile());
    return footer_.SetStatusText(kInvalidFileName);
  }
  if (const Result<void> loaded = LoadTextFile(*name, false); !loaded) {
    if (loaded.error() == EFI_OUT_OF_RESOURCES) return loaded;
    TRY(ReloadOwnFile());
    return EFI_LOAD_ERROR;
  }
  return {};
}

Result<void> TextEditor::EditMenuSaveFile() {
  const std::optional<String> answer = TRY(prompt_.RunPrompt(TRY(SavePrompt(store_.FileName())), kFileNameAnswer));
  if (!answer) return {};
  const String name = answer->empty() ? TRY(String::From(store_.FileName())) : TRY(answer->Clone());
  if (!IsValidEditorFileName(name)) return footer_.SetStatusText(kInvalidFileName);
  if (SameFileName(name, store_.FileName())) {
    if (store_.read_only) return footer_.SetStatusText(kAccessDenied);
    store_.modified = true;
    return SaveTextFile(TRY(String::From(store_.FileName())));
  }
  const Result<std::optional<bool>> existing = ReadOnlyFileAt(name);
  if (!existing) return footer_.SetStatusText(kOpenFailed);
  if (*existing) {
    if (**existing) return footer_.SetStatusText(kAccessDeniedReadOnly);
    if (TRY(prompt_.AskChoice(kFileExistsOverwrite, kYesNoCancel)) != Choice::kYes) return {};
  }
  store_.modified = true;
  return SaveTextFile(name);
}

Result<void> TextEditor::EditMenuFileType() {
  if (TRY(RefuseReadOnly())) return {};
  const bool ascii = store_.Encoding() == TextEncoding::kAscii;
  store_.SetEncoding(ascii ? TextEncoding::kUnicode : TextEncoding::kAscii);
  store_.modified = true;
  return {};
}

Result<void> TextEditor::EditMenuCutLine() {
  if (store_.read_only) {
    clipboard_.reset();
    return footer_.SetStatusText(kReadOnlyNotModified);
  }
  if (store_.LineSize(Row()) == 0 && Row() == store_.LineCount()) return footer_.SetStatusText(kNothingToCut);
  clipboard_ = TRY(store_.Cut(Row()));
  store_.MoveTextCursorTo(Row(), 1);
  store_.modified = true;
  redraw_text_ = true;
  return {};
}

Result<void> TextEditor::EditMenuPasteLine() {
  if (!clipboard_) return footer_.SetStatusText(kNoLineToPaste);
  if (TRY(RefuseReadOnly())) return {};
  TRY(store_.InsertLine(Row(), TRY(clipboard_->Clone())));
  store_.MoveTextCursorTo(Row(), 1);
  store_.modified = true;
  redraw_text_ = true;
  return {};
}

Result<void> TextEditor::EditMenuSearch() {
  const std::optional<String> needle = TRY(prompt_.RunPrompt(kEnterSearchString, kSearchAnswer));
  if (!needle || needle->empty()) return {};
  return SearchAndAsk(*needle, {});
}

Result<void> TextEditor::EditMenuSearchReplace() {
  const std::optional<String> needle = TRY(prompt_.RunPrompt(kEnterSearchString, kSearchAnswer));
  if (!needle || needle->empty()) return {};
  const std::optional<String> replacement = TRY(prompt_.RunPrompt(kReplaceWith, kSearchAnswer));
  if (!replacement) return {};
  return SearchAndAsk(*needle, replacement->View());
}

// Finds the string from the cursor on, shows each match, and asks what to do with it.
Result<void> TextEditor::SearchAndAsk(Text needle, std::optional<Text> replacement) {
  static constexpr Choice kReplaceChoices[] = {Choice::kYes, Choice::kNo, Choice::kAll, Choice::kCancel};
  size_t offset = 0;
  for (;;) {
    if (!store_.SearchTextBuffer(needle, offset)) return footer_.SetStatusText(kSearchStringNotFound);
    const TextPlace found{Row(), Column()};
    redraw_text_ = true;
    TRY(RefreshEditScreen());
    offset = needle.size();
    if (replacement) {
      const Choice choice = TRY(prompt_.AskChoice(kReplaceChoice, kReplaceChoices));
      if (choice == Choice::kCancel) return {};
      if (choice != Choice::kNo && TRY(RefuseReadOnly())) return {};
      if (choice == Choice::kAll) {
        TRY(store_.ReplaceAll(found, needle, *replacement));
        store_.modified = true;
        redraw_text_ = true;
        return {};
      }
      if (choice == Choice::kYes) {
        TRY(store_.Replace(found, needle.size(), *replacement));
        store_.modified = true;
        redraw_line_ = true;
        offset = std::max<size_t>(replacement->size(), 1);
        TRY(RefreshEditScreen());
      }
    }
    if (TRY(prompt_.AskChoice(kFindNext, kYesNo)) != Choice::kYes) return {};
  }
}

Result<void> TextEditor::EditMenuGoToLine() {
  const std::optional<String> answer = TRY(prompt_.RunPrompt(kGoToLine, kLineNumberAnswer));
  if (!answer || answer->empty()) return {};
  const Result<uint64_t> line = TextToUint64(*answer);
  if (!line || *line < 1 || *line > store_.LineCount()) return footer_.SetStatusText(kNoSuchLine);
  store_.MoveTextCursorTo(*line, 1);
  return {};
}

Result<void> TextEditor::ShowEditHelp() {
  ShowHelp(console_, kHelpRows);
  redraw_text_ = true;
  redraw_everything_ = true;
  return {};
}

// Drawing.

void TextEditor::SnapshotTextEditorState() {
  before_.rows = store_.Rows();
  before_.columns = store_.Columns();
  before_.insert_mode = store_.insert_mode;
}

void TextEditor::RefreshTitle() {
  header_.RefreshHeaderLine(
      {.name = store_.FileName(),
       .kind = store_.Encoding() == TextEncoding::kAscii ? BufferKind::kAscii : BufferKind::kUnicode,
       .modified = store_.modified,
       .read_only = store_.read_only});
  Ignore(title_.name.Assign(store_.FileName()));
  title_.encoding = store_.Encoding();
  title_.modified = store_.modified;
  title_.read_only = store_.read_only;
}

Result<void> TextEditor::RefreshEditScreen() {
  if (redraw_everything_ || title_.name != store_.FileName() || title_.encoding != store_.Encoding() ||
      title_.modified != store_.modified || title_.read_only != store_.read_only) {
    RefreshTitle();
  }
  const bool moved = store_.Row() != before_.rows.file || store_.Column() != before_.columns.file ||
                     store_.insert_mode != before_.insert_mode;
  footer_.RefreshFooterLine(Row(), Column(), store_.insert_mode, redraw_everything_ || moved);
  RefreshTextArea();
  redraw_everything_ = false;
  return {};
}

void TextEditor::DrawTextRow(size_t screen_row) const {
  const size_t line = store_.Rows().first + screen_row - kFirstTextRow;
  Text shown;
  if (line <= store_.LineCount()) {
    const Text text = store_.LineText(line);
    shown = text.substr(std::min(text.size(), store_.Columns().first - 1), console_.Columns());
  }
  console_.ClearScreenRow(screen_row, console_.NormalAttribute());
  if (!shown.empty()) console_.Put(screen_row, 1, shown, console_.NormalAttribute());
}

void TextEditor::RefreshTextArea() {
  const bool window_moved =
      store_.Rows().first != before_.rows.first || store_.Columns().first != before_.columns.first;
  if (redraw_text_ || redraw_everything_ || window_moved || redraw_line_) {
    console_.ShowCursor(false);
    if (redraw_line_ && !redraw_text_ && !redraw_everything_ && !window_moved) {
      DrawTextRow(store_.Rows().display);
    } else {
      for (size_t row = kFirstTextRow; row < console_.Rows(); ++row) DrawTextRow(row);
      shown_mouse_.reset();
    }
    redraw_text_ = false;
    redraw_line_ = false;
  }
  DrawMousePointer();
  PlaceTextCursor();
}

// The cell under the pointer inverted, and the one it left as the text has it.
void TextEditor::DrawMousePointer() {
  if (console_.Pointer() == nullptr) return;
  const auto cell = [&](const MousePosition& place) {
    const size_t line = store_.Rows().first + place.row - kFirstTextRow;
    const size_t column = store_.Columns().first + place.column - 1;
    const CHAR16 c =
        line <= store_.LineCount() && column <= store_.LineSize(line) ? store_.LineText(line)[column - 1] : u' ';
    return c;
  };
  if (shown_mouse_) {
    const CHAR16 c = cell(*shown_mouse_);
    console_.Put(shown_mouse_->row, shown_mouse_->column, Text(&c, 1), console_.NormalAttribute());
  }
  const CHAR16 c = cell(mouse_);
  console_.Put(mouse_.row, mouse_.column, Text(&c, 1), InvertedAttribute(console_.NormalAttribute()));
  Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
  shown_mouse_ = mouse_;
}

void TextEditor::PlaceTextCursor() const {
  console_.PlaceCursor(store_.Rows().display, store_.Columns().display);
  console_.ShowCursor(true);
}

// The command.

struct EditorOutcome {
  Result<void> outcome;
  String status;
};

Result<void> EditCommandHandler(const Invocation& call) {
  const std::optional<TerminatedText> name = call.GetPositionalValue(1);
  if (name && !IsValidEditorFileName(*name)) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *name);
  // Without a current directory, the first one of the search path.
  if (!QueryCurrentDir()) {
    if (const Result<String> path = ReadEnvVariable(u"path"); path && !path->empty()) {
      Text directory = path->View().substr(0, path->View().find(u';'));
      if (const size_t slash = directory.find(u'\\'); slash != Text::npos) directory = directory.substr(0, slash + 1);
      Ignore(SetCurDirService({}, directory));
    }
  }
  const BreakKeysSuspended ordinary_keys;
  EditorOutcome ended;
  TextEditor::Phase phase;
  {
    TextEditor editor;
    const Result<void> start = editor.Start(name ? std::optional<Text>(*name) : std::nullopt);
    phase = editor.Started();
    ended.outcome = start ? editor.Run() : start;
    Ignore(ended.status.Assign(editor.Footer().StatusText()));
  }
  if (ended.outcome) return {};
  if (phase != TextEditor::Phase::kRunning) {
    if (phase == TextEditor::Phase::kBuffer) Print(kEditBufferInitFailed);
    Print(kEditInitFailed);
  } else if (ended.outcome.error() == EFI_OUT_OF_RESOURCES) {
    Print(kOutOfMemory, call.Name());
  } else if (!ended.status.empty()) {
    PrintData(kEditFailedWith, ended.status.View());
  } else {
    Print(kEditUnknownError);
  }
  return EFI_UNSUPPORTED;
}

}  // namespace

constinit const Command kEditCommand{u"edit", EditCommandHandler, kEditManual, {}, AtMost(1)};

}  // namespace lumvo::shell::commands::debug::editors
