// edit: the full-screen editor of ASCII and UCS-2 text files.
#include "shell/commands/debug/editors/commands.h"
#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/text_document.h"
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
  TextEditor() : bars_(console_, u"UEFI EDIT") {}

  // How far the start came.
  enum class Phase : uint8_t { kConsole, kBuffer, kRunning };
  Phase Started() const { return phase_; }

  Result<void> Start(std::optional<Text> name);
  Result<void> Run();

  // For the loop and the key tables.
  EditorConsole& Console() { return console_; }
  EditorBars& Bars() { return bars_; }
  bool Quitting() const { return quitting_; }
  void Snapshot();
  Result<void> HandleKey(const EFI_INPUT_KEY& key);
  Result<void> Refresh();

  Result<void> Exit();
  Result<void> OpenFile();
  Result<void> SaveFile();
  Result<void> FileType();
  Result<void> CutLine();
  Result<void> PasteLine();
  Result<void> Search();
  Result<void> SearchReplace();
  Result<void> GoToLine();
  Result<void> Help();

 private:
  // The cursor's place in the text.
  size_t Row() const { return rows_.file; }
  size_t Column() const { return columns_.file; }
  size_t RowSize() const { return document_.LineSize(Row()); }

  Result<void> Load(Text name, bool keep_status);
  Result<void> Save(Text name);
  Result<void> ReloadOwnFile() { return Load(TRY(name_.Clone()), true); }
  void MoveTo(size_t row, size_t column);
  void MoveLeft();
  void MoveRight();
  void MoveVertically(size_t row);
  Result<void> Modify();
  Result<void> TypeCharacter(CHAR16 c);
  Result<void> Backspace();
  Result<void> Delete();
  Result<void> SplitLine();
  Result<bool> RefuseReadOnly();
  Result<void> SearchAndAsk(Text needle, std::optional<Text> replacement);

  void DrawTitle();
  void DrawTextRow(size_t screen_row) const;
  void DrawTextArea();

  EditorConsole console_;
  EditorBars bars_;
  TextDocument document_;
  String name_;
  bool read_only_ = false;
  bool modified_ = false;
  bool insert_mode_ = true;
  bool quitting_ = false;
  Phase phase_ = Phase::kConsole;
  RowWindow rows_;
  ColumnWindow columns_;
  std::optional<TextLine> clipboard_;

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

constexpr KeyMenu<TextEditor>::Handler kFunctionKeys[] = {
    &TextEditor::GoToLine,      &TextEditor::SaveFile, &TextEditor::Exit,      &TextEditor::Search,
    &TextEditor::SearchReplace, &TextEditor::CutLine,  &TextEditor::PasteLine, &TextEditor::OpenFile,
    &TextEditor::FileType,      &TextEditor::FileType,
};

constexpr KeyMenu<TextEditor> kMenu = [] {
  KeyMenu<TextEditor> menu{.function_keys = kFunctionKeys, .control_keys = {}};
  const auto bind = [&](char letter, KeyMenu<TextEditor>::Handler handler) {
    menu.control_keys[letter - '@'] = handler;
  };
  bind('E', &TextEditor::Help);
  bind('F', &TextEditor::Search);
  bind('G', &TextEditor::GoToLine);
  bind('K', &TextEditor::CutLine);
  bind('O', &TextEditor::OpenFile);
  bind('Q', &TextEditor::Exit);
  bind('R', &TextEditor::SearchReplace);
  bind('S', &TextEditor::SaveFile);
  bind('T', &TextEditor::FileType);
  bind('U', &TextEditor::PasteLine);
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

Result<void> TextEditor::Start(std::optional<Text> name) {
  TRY(console_.Start());
  phase_ = Phase::kBuffer;
  name_ = TRY(MakeNewFileName(u"txt"));
  phase_ = Phase::kRunning;
  console_.Clear();
  if (name) TRY(name_.Assign(*name));
  return Load(TRY(name_.Clone()), false);
}

Result<void> TextEditor::Run() {
  TRY(Refresh());
  return RunEditorLoop(*this, kMenu);
}

// Loading and saving.

Result<void> TextEditor::Load(Text name, bool keep_status) {
  FileResult<LoadedFile> loaded = LoadEditorFile(name);
  if (!loaded) {
    switch (loaded.error().problem) {
      case FileProblem::kNoMemory: return EFI_OUT_OF_RESOURCES;
      case FileProblem::kDiskError: TRY(bars_.SetStatus(kDiskError)); break;
      case FileProblem::kAccessDenied: TRY(bars_.SetStatus(kAccessDenied)); break;
      case FileProblem::kInvalidName: TRY(bars_.SetStatus(kInvalidNameOrDirectory)); break;
      case FileProblem::kDirectory: TRY(bars_.SetStatus(kDirectoryNotEditable)); return EFI_INVALID_PARAMETER;
      default: TRY(bars_.SetStatus(kReadFileFailed)); return EFI_LOAD_ERROR;
    }
    return loaded.error().status;
  }
  Result<TextDocument> decoded = TextDocument::Decode(loaded->bytes);
  if (decoded.Status() == EFI_LOAD_ERROR) {
    TRY(bars_.SetStatus(kFileFormatWrong));
    return EFI_LOAD_ERROR;
  }
  document_ = TRY(std::move(decoded));
  TRY(name_.Assign(name));
  read_only_ = loaded->read_only;
  modified_ = false;
  rows_ = {};
  columns_ = {};
  // An empty text has no lines, though the editor shows one.
  const bool empty =
      document_.LineCount() == 1 && document_.LineSize(1) == 0 && document_.Line(1).end == LineEnd::kNone;
  if (!keep_status) TRY(bars_.SetStatus(kLinesRead, empty ? 0 : document_.LineCount()));
  redraw_text_ = true;
  return {};
}

Result<void> TextEditor::Save(Text name) {
  if (name == name_.View()) {
    if (!modified_) return {};
    if (read_only_) return bars_.SetStatus(kReadOnlyNotSaved);
  }
  const Buffer bytes = TRY(document_.Encode());
  TRY(SaveEditorFile(bars_, name, bytes));
  modified_ = false;
  TRY(bars_.SetStatus(kLinesWritten, document_.LineCount()));
  TRY(name_.Assign(name));
  read_only_ = false;
  return {};
}

// The cursor.

void TextEditor::MoveTo(size_t row, size_t column) {
  rows_.MoveTo(row, console_.Rows());
  columns_.MoveTo(column, console_.Columns());
}

void TextEditor::MoveLeft() {
  if (Column() > 1) {
    MoveTo(Row(), Column() - 1);
  } else if (Row() > 1) {
    MoveTo(Row() - 1, document_.LineSize(Row() - 1) + 1);
  }
}

void TextEditor::MoveRight() {
  if (Column() <= RowSize()) {
    MoveTo(Row(), Column() + 1);
  } else if (Row() < document_.LineCount()) {
    MoveTo(Row() + 1, 1);
  }
}

void TextEditor::MoveVertically(size_t row) { MoveTo(row, std::min(Column(), document_.LineSize(row) + 1)); }

// Editing.

Result<void> TextEditor::Modify() {
  modified_ = true;
  return {};
}

Result<bool> TextEditor::RefuseReadOnly() {
  if (read_only_) TRY(bars_.SetStatus(kReadOnlyNotModified));
  return read_only_;
}

Result<void> TextEditor::HandleKey(const EFI_INPUT_KEY& key) {
  const size_t page = console_.Rows() - 2;
  switch (key.ScanCode) {
    case SCAN_NULL: break;
    case SCAN_UP:
      if (Row() > 1) MoveVertically(Row() - 1);
      return {};
    case SCAN_DOWN:
      if (Row() < document_.LineCount()) MoveVertically(Row() + 1);
      return {};
    case SCAN_RIGHT: MoveRight(); return {};
    case SCAN_LEFT: MoveLeft(); return {};
    case SCAN_HOME: MoveTo(Row(), 1); return {};
    case SCAN_END: MoveTo(Row(), RowSize() + 1); return {};
    case SCAN_INSERT: insert_mode_ = !insert_mode_; return {};
    case SCAN_DELETE: return Delete();
    case SCAN_PAGE_UP: MoveVertically(Row() - std::min(page, Row() - 1)); return {};
    case SCAN_PAGE_DOWN: MoveVertically(std::min(Row() + page, document_.LineCount())); return {};
    default: return bars_.SetStatus(kUnknownCommand);
  }
  if (TRY(RefuseReadOnly())) return {};
  switch (key.UnicodeChar) {
    case CHAR_NULL:
    case CHAR_TAB: return {};
    case CHAR_BACKSPACE: return Backspace();
    case CHAR_CARRIAGE_RETURN:
    case CHAR_LINEFEED: return SplitLine();
    default:
      if (key.UnicodeChar < u' ' || key.UnicodeChar > 0x7F) return bars_.SetStatus(kUnknownCommand);
      return TypeCharacter(key.UnicodeChar);
  }
}

Result<void> TextEditor::TypeCharacter(CHAR16 c) {
  if (!insert_mode_ && Column() <= RowSize()) {
    document_.Overwrite({Row(), Column()}, c);
  } else {
    TRY(document_.Insert({Row(), Column()}, c));
  }
  redraw_line_ = true;
  MoveRight();
  return Modify();
}

Result<void> TextEditor::Backspace() {
  if (Column() == 1) {
    if (Row() == 1) return {};
    const size_t previous = Row() - 1;
    MoveTo(previous, document_.LineSize(previous) + 1);
    TRY(document_.JoinWithNext(previous));
    redraw_text_ = true;
    return Modify();
  }
  document_.Erase({Row(), Column() - 1});
  MoveLeft();
  redraw_line_ = true;
  return Modify();
}

Result<void> TextEditor::Delete() {
  if (TRY(RefuseReadOnly())) return {};
  if (Column() <= RowSize()) {
    document_.Erase({Row(), Column()});
    redraw_line_ = true;
    return Modify();
  }
  if (Row() == document_.LineCount()) return {};
  TRY(document_.JoinWithNext(Row()));
  redraw_text_ = true;
  return Modify();
}

Result<void> TextEditor::SplitLine() {
  TRY(document_.Split({Row(), std::min(Column(), RowSize() + 1)}));
  MoveTo(Row() + 1, 1);
  redraw_text_ = true;
  return Modify();
}

// The menu.

Result<void> TextEditor::Exit() {
  if (!modified_) {
    quitting_ = true;
    return {};
  }
  switch (TRY(bars_.AskChoice(kFileModifiedSave, kYesNoCancel))) {
    case Choice::kNo: quitting_ = true; return {};
    case Choice::kYes:
      TRY(Save(TRY(name_.Clone())));
      quitting_ = true;
      return {};
    default: return {};
  }
}

Result<void> TextEditor::OpenFile() {
  if (modified_) {
    switch (TRY(bars_.AskChoice(kFileModifiedSave, kYesNoCancel))) {
      case Choice::kYes:
        TRY(Save(TRY(name_.Clone())));
        DrawTitle();
        break;
      case Choice::kNo: break;
      default: return {};
    }
  }
  std::optional<String> name;
  while (!name || name->empty()) {
    name = TRY(bars_.Ask(kFileNameToOpen, kFileNameAnswer));
    if (!name) return {};
  }
  if (!IsValidEditorFileName(*name)) {
    TRY(ReloadOwnFile());
    return bars_.SetStatus(kInvalidFileName);
  }
  if (const Result<void> loaded = Load(*name, false); !loaded) {
    if (loaded.error() == EFI_OUT_OF_RESOURCES) return loaded;
    TRY(ReloadOwnFile());
    return EFI_LOAD_ERROR;
  }
  return {};
}

Result<void> TextEditor::SaveFile() {
  const std::optional<String> answer = TRY(bars_.Ask(TRY(SavePrompt(name_)), kFileNameAnswer));
  if (!answer) return {};
  const String name = answer->empty() ? TRY(name_.Clone()) : TRY(answer->Clone());
  if (!IsValidEditorFileName(name)) return bars_.SetStatus(kInvalidFileName);
  if (SameFileName(name, name_)) {
    if (read_only_) return bars_.SetStatus(kAccessDenied);
    modified_ = true;
    return Save(TRY(name_.Clone()));
  }
  const Result<std::optional<bool>> existing = ReadOnlyFileAt(name);
  if (!existing) return bars_.SetStatus(kOpenFailed);
  if (*existing) {
    if (**existing) return bars_.SetStatus(kAccessDeniedReadOnly);
    if (TRY(bars_.AskChoice(kFileExistsOverwrite, kYesNoCancel)) != Choice::kYes) return {};
  }
  modified_ = true;
  return Save(name);
}

Result<void> TextEditor::FileType() {
  if (TRY(RefuseReadOnly())) return {};
  const bool ascii = document_.Encoding() == TextEncoding::kAscii;
  document_.SetEncoding(ascii ? TextEncoding::kUnicode : TextEncoding::kAscii);
  return Modify();
}

Result<void> TextEditor::CutLine() {
  if (read_only_) {
    clipboard_.reset();
    return bars_.SetStatus(kReadOnlyNotModified);
  }
  if (RowSize() == 0 && Row() == document_.LineCount()) return bars_.SetStatus(kNothingToCut);
  clipboard_ = TRY(document_.Cut(Row()));
  MoveTo(Row(), 1);
  redraw_text_ = true;
  return Modify();
}

Result<void> TextEditor::PasteLine() {
  if (!clipboard_) return bars_.SetStatus(kNoLineToPaste);
  if (TRY(RefuseReadOnly())) return {};
  TRY(document_.InsertLine(Row(), TRY(clipboard_->Clone())));
  MoveTo(Row(), 1);
  redraw_text_ = true;
  return Modify();
}

Result<void> TextEditor::Search() {
  const std::optional<String> needle = TRY(bars_.Ask(kEnterSearchString, kSearchAnswer));
  if (!needle || needle->empty()) return {};
  return SearchAndAsk(*needle, {});
}

Result<void> TextEditor::SearchReplace() {
  const std::optional<String> needle = TRY(bars_.Ask(kEnterSearchString, kSearchAnswer));
  if (!needle || needle->empty()) return {};
  const std::optional<String> replacement = TRY(bars_.Ask(kReplaceWith, kSearchAnswer));
  if (!replacement) return {};
  return SearchAndAsk(*needle, replacement->View());
}

// Finds the string from the cursor on, shows each match, and asks what to do with it.
Result<void> TextEditor::SearchAndAsk(Text needle, std::optional<Text> replacement) {
  static constexpr Choice kReplaceChoices[] = {Choice::kYes, Choice::kNo, Choice::kAll, Choice::kCancel};
  size_t offset = 0;
  for (;;) {
    const std::optional<TextPlace> found = document_.Find({Row(), Column() + offset}, needle);
    if (!found) return bars_.SetStatus(kSearchStringNotFound);
    MoveTo(found->line, found->column);
    redraw_text_ = true;
    TRY(Refresh());
    offset = needle.size();
    if (replacement) {
      const Choice choice = TRY(bars_.AskChoice(kReplaceChoice, kReplaceChoices));
      if (choice == Choice::kCancel) return {};
      if (choice != Choice::kNo && TRY(RefuseReadOnly())) return {};
      if (choice == Choice::kAll) {
        TRY(document_.ReplaceAll(*found, needle, *replacement));
        redraw_text_ = true;
        return Modify();
      }
      if (choice == Choice::kYes) {
        TRY(document_.Replace(*found, needle.size(), *replacement));
        TRY(Modify());
        redraw_line_ = true;
        offset = std::max<size_t>(replacement->size(), 1);
        TRY(Refresh());
      }
    }
    if (TRY(bars_.AskChoice(kFindNext, kYesNo)) != Choice::kYes) return {};
  }
}

Result<void> TextEditor::GoToLine() {
  const std::optional<String> answer = TRY(bars_.Ask(kGoToLine, kLineNumberAnswer));
  if (!answer || answer->empty()) return {};
  const Result<uint64_t> line = TextToUint64(*answer);
  if (!line || *line < 1 || *line > document_.LineCount()) return bars_.SetStatus(kNoSuchLine);
  MoveTo(*line, 1);
  return {};
}

Result<void> TextEditor::Help() {
  ShowHelp(console_, kHelpRows);
  redraw_text_ = true;
  redraw_everything_ = true;
  return {};
}

// Drawing.

void TextEditor::Snapshot() {
  before_.rows = rows_;
  before_.columns = columns_;
  before_.insert_mode = insert_mode_;
}

void TextEditor::DrawTitle() {
  bars_.DrawTitle({.name = name_,
                   .kind = document_.Encoding() == TextEncoding::kAscii ? BufferKind::kAscii : BufferKind::kUnicode,
                   .modified = modified_,
                   .read_only = read_only_});
  Ignore(title_.name.Assign(name_));
  title_.encoding = document_.Encoding();
  title_.modified = modified_;
  title_.read_only = read_only_;
}

Result<void> TextEditor::Refresh() {
  if (redraw_everything_ || title_.name != name_ || title_.encoding != document_.Encoding() ||
      title_.modified != modified_ || title_.read_only != read_only_) {
    DrawTitle();
  }
  const bool moved =
      rows_.file != before_.rows.file || columns_.file != before_.columns.file || insert_mode_ != before_.insert_mode;
  bars_.DrawStatus(Row(), Column(), insert_mode_, redraw_everything_ || moved);
  DrawTextArea();
  redraw_everything_ = false;
  return {};
}

void TextEditor::DrawTextRow(size_t screen_row) const {
  const size_t line = rows_.first + screen_row - kFirstTextRow;
  Text shown;
  if (line <= document_.LineCount()) {
    const Text text = document_.LineText(line);
    shown = text.substr(std::min(text.size(), columns_.first - 1), console_.Columns());
  }
  console_.ClearScreenRow(screen_row, console_.NormalAttribute());
  if (!shown.empty()) console_.Put(screen_row, 1, shown, console_.NormalAttribute());
}

void TextEditor::DrawTextArea() {
  const bool window_moved = rows_.first != before_.rows.first || columns_.first != before_.columns.first;
  if (redraw_text_ || redraw_everything_ || window_moved || redraw_line_) {
    console_.ShowCursor(false);
    if (redraw_line_ && !redraw_text_ && !redraw_everything_ && !window_moved) {
      DrawTextRow(rows_.display);
    } else {
      for (size_t row = kFirstTextRow; row < console_.Rows(); ++row) DrawTextRow(row);
    }
    redraw_text_ = false;
    redraw_line_ = false;
  }
  console_.PlaceCursor(rows_.display, columns_.display);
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
    Ignore(ended.status.Assign(editor.Bars().Status()));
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
