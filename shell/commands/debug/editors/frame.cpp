// The bars, keys, help, loading and saving that both editors share.
#include "shell/commands/debug/editors/frame.h"

#include "base/image/image.h"
#include "base/services/protocol.h"
#include "shell/lib/collation.h"
#include "shell/lib/files.h"
#include "shell/lib/numbers.h"
#include "shell/lib/paths.h"
#include "shell/lib/screen.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

// Either control key counts. A shift state bit outside kOtherModifiers is a control key or the
// valid flag, so holding shift or alt along with control disqualifies a key in ControlCodeOf.
constexpr uint32_t kControlHeld = EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED;
constexpr uint32_t kOtherModifiers = ~(EFI_SHIFT_STATE_VALID | kControlHeld);
constexpr size_t kLongestName = 255;
constexpr size_t kShownNameLength = 20;
// Seventeen letters and three dots fill exactly the twenty cells of kShownNameLength. Change the
// two constants together, or the header fields after the name shift.
constexpr size_t kCutNameLength = 17;
constexpr size_t kLongestSavePrompt = 49;
constexpr size_t kCutSavePrompt = 46;
constexpr CHAR16 kControlW = 0x17;

// A temporary file beside the one being saved.
constexpr Text kSavingSuffix = u".~sv";

}  // namespace

// Returns 1 to 26 for control with A to Z, and nothing for other keys. Firmware reports such a key
// in two ways: as the letter with a control bit in the shift state, or as the bare control
// character with no modifier. Both give the same number: control and w arrives as 119 - 97 + 1 =
// 23, or directly as 0x17.
std::optional<size_t> ControlCodeOf(const EFI_KEY_DATA& key) {
  const uint32_t state = key.KeyState.KeyShiftState;
  const CHAR16 c = key.Key.UnicodeChar;
  if (key.Key.ScanCode != SCAN_NULL) return {};
  if (HasModifier(key)) {
    if ((state & kControlHeld) == 0 || (state & kOtherModifiers) != 0) return {};
    if (c >= u'a' && c <= u'z') return c - u'a' + 1;
    if (c >= u'A' && c <= u'Z') return c - u'A' + 1;
    return {};
  }
  if (c >= 1 && c <= 26) return c;
  return {};
}

// The valid flag is the top bit, so a state is greater than it only when the firmware vouches for
// the state and at least one modifier bit is set. Without the flag, modifier bits are disregarded.
bool HasModifier(const EFI_KEY_DATA& key) { return key.KeyState.KeyShiftState > EFI_SHIFT_STATE_VALID; }

// The length limit applies to the part after the last backslash or colon, the character test to
// the whole name. With neither separator, npos + 1 wraps to 0 and the whole name is measured. A
// name such as "fs0:\" has an empty last part and is refused.
bool IsValidEditorFileName(Text name) {
  const size_t last = name.substr(name.find_last_of(u"\\:") + 1).size();
  if (last == 0 || last > kLongestName) return false;
  return std::ranges::none_of(name, [](CHAR16 c) { return c < u' ' || Text(u"\"*/<>?|").contains(c); });
}

// Moves the cursor to a file row and scrolls only if that row is off the screen. The window holds
// screen_rows - 2 rows: with first = 1 and 25 screen rows, rows 1 to 23 are visible. Scrolling
// down keeps the cursor on its screen row, so going from row 23 to 24 raises first to 2.
void RowWindow::MoveTo(size_t row, size_t screen_rows) {
  const size_t last_shown = first + screen_rows - 3;
  if (row > last_shown) {
  } else if (row >= first) {
    // The target is visible, so the cursor moves by the same distance as the file row and first
    // stays put. This needs the old value of file, which is why file is assigned afterwards.
    display = display + row - file;
  } else if (row + 1 < display) {
    // Close to the top there are too few rows above the target to keep the cursor where it was on
    // the screen, so it moves up instead.
    display = row + 1;
  }
  file = row;
  first = row + kFirstTextRow - display;
}

// Unlike rows, a column beyond the right edge puts the cursor on the last screen column. With 80
// columns and first = 1, moving to column 100 gives display = 80 and first = 21. Moving left out
// of the window keeps the screen column where possible; otherwise display becomes the column and
// first becomes 1.
void ColumnWindow::MoveTo(size_t column, size_t screen_columns) {
  if (column > first + screen_columns - 1) {
    display = screen_columns;
  } else if (column < first) {
    if (column < display) display = column;
  } else {
    display = display + column - file;
  }
  file = column;
  first = column + 1 - display;
}

// The console.

EditorConsole::EditorConsole() : attribute_(static_cast<size_t>(ConOut().Mode->Attribute)), mode_(ConOut().Mode->Mode) {
  const ScreenSize size = QueryScreenSize();
  columns_ = size.columns;
  rows_ = size.rows;
}

// The order matters: ClearScreen fills with the attribute in force, so the mode and the old
// attribute must be back before the screen is cleared.
EditorConsole::~EditorConsole() {
  if (ConOut().Mode->Mode != mode_) Ignore(ConOut().SetMode(&ConOut(), static_cast<size_t>(mode_)));
  Ignore(ConOut().SetAttribute(&ConOut(), attribute_));
  Clear();
  ShowCursor(true);
}

// Must succeed before ReadKey or WaitForInput is called, as both use input_ unchecked. Extended
// key input is required, while a mouse is optional: the console's own pointer is preferred, then
// one found elsewhere, and having none is no failure.
Result<void> EditorConsole::Start() {
  const EFI_HANDLE console_in = SystemTable().ConsoleInHandle;
  input_ = TRY(ProtocolOn<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>(console_in));
  const Result<EFI_SIMPLE_POINTER_PROTOCOL*> own = ProtocolOn<EFI_SIMPLE_POINTER_PROTOCOL>(console_in);
  pointer_ = own ? *own : FindProtocolInterface<EFI_SIMPLE_POINTER_PROTOCOL>();
  return {};
}

// Rows and columns count from 1 here and from 0 in the firmware, so a 0 would wrap around. The
// text is not clipped, which is left to the caller, and the attribute stays set after the call. A
// text of 200 characters goes out as 128 and then 72, the second piece continuing at the cursor.
void EditorConsole::Put(size_t row, size_t column, Text text, size_t attribute) const {
  auto& out = ConOut();
  Ignore(out.SetAttribute(&out, attribute));
  Ignore(out.SetCursorPosition(&out, column - 1, row - 1));
  // The console takes terminated pieces; a NUL of the text shows as a blank.
  CHAR16 piece[129];
  while (!text.empty()) {
    const size_t count = std::min(text.size(), std::size(piece) - 1);
    for (size_t i = 0; i < count; ++i) piece[i] = text[i] == 0 ? u' ' : text[i];
    piece[count] = 0;
    Ignore(out.OutputString(&out, piece));
    text.remove_prefix(count);
  }
}

void EditorConsole::ClearScreenRow(size_t row, size_t attribute) const {
  // On the last row the bottom-right cell stays, so that the screen does not scroll.
  const size_t width = row == rows_ ? columns_ - 1 : columns_;
  CHAR16 blanks[200];
  std::ranges::fill(blanks, u' ');
  // Blanks go out in runs of at most 199. For a width of 240 the first run starts at column 1 and
  // the second covers the 41 cells from column 200.
  for (size_t column = 1; column <= width; column += std::size(blanks) - 1) {
    Put(row, column, Text(blanks, std::min(std::size(blanks) - 1, width + 1 - column)), attribute);
  }
}

void EditorConsole::PlaceCursor(size_t row, size_t column) const {
  Ignore(ConOut().SetCursorPosition(&ConOut(), column - 1, row - 1));
}

void EditorConsole::ShowCursor(bool shown) const { Ignore(ConOut().EnableCursor(&ConOut(), shown)); }

void EditorConsole::Clear() const { Ignore(ConOut().ClearScreen(&ConOut())); }

// Blocks until a key is read. The event may be signalled with no complete keystroke to fetch, so a
// failed read waits again.
EFI_KEY_DATA EditorConsole::ReadKey() const {
  for (;;) {
    size_t index = 0;
    Ignore(BootServices().WaitForEvent(1, &input_->WaitForKeyEx, &index));
    EFI_KEY_DATA key{};
    if (input_->ReadKeyStrokeEx(input_, &key) == EFI_SUCCESS) return key;
  }
}

// Returns with a key, a pointer state or both. The index of the signalled event is not used: both
// devices are polled after each wake-up, and a wake-up that yields nothing waits again.
EditorInput EditorConsole::WaitForInput() const {
  for (;;) {
    const EFI_EVENT events[] = {input_->WaitForKeyEx, pointer_ != nullptr ? pointer_->WaitForInput : nullptr};
    size_t index = 0;
    // The count leaves out the second event when there is no pointer, so the null entry is not
    // handed to the firmware as an event.
    Ignore(BootServices().WaitForEvent(pointer_ != nullptr ? 2 : 1, events, &index));
    EditorInput input;
    EFI_SIMPLE_POINTER_STATE state{};
    if (pointer_ != nullptr && pointer_->GetState(pointer_, &state) == EFI_SUCCESS) input.pointer = state;
    EFI_KEY_DATA key{};
    if (input_->ReadKeyStrokeEx(input_, &key) == EFI_SUCCESS) input.key = key;
    if (input.pointer || input.key) return input;
  }
}

// The mouse.

int64_t PointerAxis::Scale(int32_t movement, size_t cells, uint64_t resolution) {
  // Fifty counts of the resolution cross the screen.
  constexpr int64_t kCountsAcross = 50;
  // UEFI reports a resolution of 0 for an axis the device lacks. The upper bound keeps span small
  // enough for the 64-bit arithmetic.
  if (resolution == 0 || resolution > INT32_MAX || cells == 0) return 0;
  const int64_t span = static_cast<int64_t>(resolution) * kCountsAcross;
  const int64_t width = static_cast<int64_t>(cells);
  const int64_t scaled = (movement + remainder) * width;
  // Movement too small for a whole cell is carried over in counts, so slow motion still adds up.
  // With 80 cells and a resolution of 8, span is 400: a movement of 7 gives 560, so one cell with
  // 160 / 80 = 2 counts left, and a further 3 gives (3 + 2) * 80 = 400, the next cell. The
  // remainder keeps its sign for movement to the left or up.
  remainder = scaled % span / width;
  return scaled / span;
}

void MousePosition::Follow(const EFI_SIMPLE_POINTER_STATE& state, const EFI_SIMPLE_POINTER_MODE& mode,
                           size_t screen_columns, size_t screen_rows, const Box& box) {
  // The sum is signed so that a step past zero does not wrap before it is limited. std::clamp
  // requires first <= last, so the box must not be empty in either direction. Movement beyond an
  // edge is dropped, and turning back takes effect at once.
  const auto clamp = [](size_t place, int64_t step, size_t first, size_t last) {
    const int64_t moved = static_cast<int64_t>(place) + step;
    return std::clamp<int64_t>(moved, static_cast<int64_t>(first), static_cast<int64_t>(last));
  };
  const int64_t right = across.Scale(state.RelativeMovementX, screen_columns, mode.ResolutionX);
  const int64_t lower = down.Scale(state.RelativeMovementY, screen_rows, mode.ResolutionY);
  column = static_cast<size_t>(clamp(column, right, box.first_column, box.last_column));
  row = static_cast<size_t>(clamp(row, lower, box.first_row, box.last_row));
}

// The bars.

void EditorHeaderLine::RefreshHeaderLine(const Title& title) const {
  const size_t inverted = InvertedAttribute(console_.NormalAttribute());
  console_.ClearScreenRow(kTitleRow, inverted);
  TextBuilder bar;
  bar.AppendFormat(u"%s ", title_);
  if (!title.name.empty()) {
    const Text base = title.name.substr(title.name.find_last_of(u'\\') + 1);
    if (base.size() <= kShownNameLength) {
      // The name field is 23 cells wide in both branches, which keeps the later fields in place: a
      // name of 5 gets 18 blanks, and a long one is 17 letters plus six characters of dots and
      // blanks.
      bar.Append(base).Append(u' ', kShownNameLength + 3 - base.size());
    } else {
      bar.Append(base.substr(0, kCutNameLength)).Append(u"...   ");
    }
  }
  switch (title.kind) {
    case BufferKind::kAscii:
    case BufferKind::kUnicode:
      bar.Append(title.kind == BufferKind::kAscii ? Text(u"     ASCII     ") : Text(u"     UNICODE   "));
      bar.Append(title.read_only ? Text(u"ReadOnly   ") : Text(u"           "));
      break;
    case BufferKind::kDisk:
    case BufferKind::kMemory: bar.AppendFormat(u"Offset %lX | Size %lX", title.offset, title.size); break;
    default: break;
  }
  if (title.modified) bar.Append(u"Modified");
  const Text text = bar.View();
  console_.Put(kTitleRow, 1, text.substr(0, console_.Columns()), inverted);
  // Put leaves the inverted attribute in force, so text written next would otherwise come out
  // inverted.
  Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
}

Result<void> EditorFooterLine::SetStatusText(Text text) {
  // If the copy fails, TRY returns before the flag is raised, so no redraw is requested for a text
  // that was not stored.
  TRY(status_.Assign(text));
  status_changed_ = true;
  return {};
}

// Redraws only when there is a reason. A new status is drawn and kept; a later call with
// refresh_status_ set and no newer status clears the text and redraws. With neither flag set, only
// always forces a redraw, and the present status is kept.
void EditorFooterLine::RefreshFooterLine(size_t row, size_t column, bool insert_mode, bool always) {
  if (!status_changed_ && refresh_status_) status_.Clear();
  if (!status_changed_ && !refresh_status_ && !always) return;
  const size_t last = console_.Rows();
  const size_t inverted = InvertedAttribute(console_.NormalAttribute());
  console_.ShowCursor(false);
  console_.ClearScreenRow(last, inverted);
  TextBuilder left;
  // A zero row or column means there is no position to show.
  if (row == 0 || column == 0) {
    left.AppendFormat(u"  %s", status_.View());
  } else {
    left.AppendFormat(u" %d,%d       %s", row, column, status_.View());
  }
  // The last 20 cells belong to the mode text. On 80 columns it starts at column 60, the left part
  // is cut to 59 characters, and the mode text to 80 - 60 = 20, ending at column 79. The corner
  // cell is never written, as writing it could scroll the screen.
  const size_t mode_column = console_.Columns() > 20 ? console_.Columns() - 20 : 1;
  console_.Put(last, 1, left.View().substr(0, mode_column - 1), inverted);
  const FixedText<40> mode(u"|%s|   Help: Ctrl-E", insert_mode ? u"INS" : u"OVR");
  console_.Put(last, mode_column, mode.View().substr(0, console_.Columns() - mode_column), inverted);
  Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
  console_.ShowCursor(true);
  status_changed_ = false;
  refresh_status_ = false;
}

void EditorPromptLine::DrawPromptLine(Text prompt, Text answer) const {
  const size_t last = console_.Rows();
  const size_t inverted = InvertedAttribute(console_.NormalAttribute());
  // A long answer shows its tail, so the end being typed stays visible. With 80 columns and a
  // prompt of 30, room is 49, and an answer of 60 is shown from its twelfth character.
  const size_t room = console_.Columns() - 1 > prompt.size() ? console_.Columns() - 1 - prompt.size() : 0;
  const Text shown = answer.substr(answer.size() > room ? answer.size() - room : 0);
  console_.ClearScreenRow(last, inverted);
  console_.Put(last, 1, prompt.substr(0, console_.Columns() - 1), inverted);
  if (!shown.empty()) console_.Put(last, prompt.size() + 1, shown, inverted);
  console_.PlaceCursor(last, std::min(prompt.size() + shown.size() + 1, console_.Columns() - 1));
}

Result<std::optional<String>> EditorPromptLine::RunPrompt(TextId prompt, size_t answer_size) {
  return RunPrompt(TRY(prompt.Fetch()), answer_size);
}

// Returns the typed text, or no value after Escape; Enter alone gives an empty string, which is a
// different result. Keys with a modifier, function keys and characters beyond 0x7F are ignored.
Result<std::optional<String>> EditorPromptLine::RunPrompt(Text question, size_t answer_size) {
  const String prompt = TRY(String::Join({question, u" "}));
  // The wording of the question selects the mode: with "Yes/No" anywhere in it, the first
  // printable character ends the prompt without Enter. Changing that phrase in a message changes
  // how its prompt behaves.
  const bool one_key = question.find(u"Yes/No") != Text::npos;
  // The position must be taken before the prompt is drawn, since drawing moves the cursor.
  const CursorPosition cursor = QueryCursor();
  const auto restore = [&] {
    Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
    MoveCursorTo(cursor);
  };
  DrawPromptLine(prompt, {});
  if (one_key) restore();
  footer_.MarkKeyHandled();
  String answer;
  for (;;) {
    const EFI_KEY_DATA key = console_.ReadKey();
    if (HasModifier(key)) continue;
    const CHAR16 c = key.Key.UnicodeChar;
    if (key.Key.ScanCode == SCAN_ESC) {
      restore();
      return std::optional<String>();
    }
    if (key.Key.ScanCode != SCAN_NULL) continue;
    if (c == CHAR_CARRIAGE_RETURN || c == CHAR_LINEFEED) break;
    if (c == CHAR_BACKSPACE) {
      if (answer.empty()) continue;
      answer.Truncate(answer.size() - 1);
    } else if (c >= u' ' && c <= 0x7F) {
      if (answer.size() >= answer_size) continue;
      TRY(answer.Append(c));
      if (one_key) break;
    } else {
      continue;
    }
    if (!one_key) DrawPromptLine(prompt, answer);
  }
  restore();
  return std::optional<String>(std::move(answer));
}

Result<std::optional<String>> EditorPromptLine::AskForText(TextId prompt, size_t answer_size) {
  return AskUntil(prompt, answer_size, [](Text answer) { return !answer.empty(); });
}

Result<std::optional<uint64_t>> EditorPromptLine::AskForNumber(TextId prompt, size_t answer_size, uint64_t least) {
  // The same function both checks and converts, so the accepted answer is certain to convert again
  // below. Digits are read as hexadecimal, so "10" means 16, and values under least are refused.
  const auto number = [least](Text answer) -> std::optional<uint64_t> {
    const Result<uint64_t> value = TextToUint64(answer, kHexadecimal);
    if (!value || *value < least) return {};
    return *value;
  };
  const std::optional<String> answer =
      TRY(AskUntil(prompt, answer_size, [&](Text answer) { return number(answer).has_value(); }));
  if (!answer) return std::optional<uint64_t>();
  return number(*answer);
}

Result<Choice> EditorPromptLine::AskChoice(TextId prompt, std::span<const Choice> choices) {
  constexpr struct {
    CHAR16 letter;
    Choice choice;
  } kLetters[] = {{u'Y', Choice::kYes}, {u'N', Choice::kNo}, {u'A', Choice::kAll}, {u'C', Choice::kCancel}};
  // A letter counts only if its choice is among those offered, in either case. Leaving the prompt
  // without an answer yields kCancel, even where the caller did not offer it.
  const auto choice = [&](Text answer) -> std::optional<Choice> {
    if (answer.empty()) return {};
    const CHAR16 letter = WideCharUpper(answer[0]);
    for (const auto& entry : kLetters) {
      if (entry.letter == letter && std::ranges::contains(choices, entry.choice)) return entry.choice;
    }
    return {};
  };
  const std::optional<String> answer =
      TRY(AskUntil(prompt, 1, [&](Text answer) { return choice(answer).has_value(); }));
  if (!answer) return Choice::kCancel;
  return *choice(*answer);
}

Result<String> SavePrompt(Text name) {
  String prompt = TRY(FormatText(kFileToSave, name));
  // The limit applies to the finished prompt, message text included, not to the name alone.
  if (prompt.size() > kLongestSavePrompt) {
    prompt.Truncate(kCutSavePrompt);
    TRY(prompt.Append(u"...]"));
  }
  return prompt;
}

// Covers the text area with the help and returns only on control and W, with the help still on the
// screen, so the caller has to redraw.
void ShowHelp(const EditorConsole& console, std::span<const TextId> rows) {
  constexpr size_t kWidth = 60;
  // The last help row is at most Rows() - 1, which leaves the bottom bar untouched.
  const size_t shown = std::min(rows.size(), console.Rows() - kFirstTextRow);
  for (size_t i = 0; i < shown; ++i) {
    console.ClearScreenRow(kFirstTextRow + i, console.NormalAttribute());
    // An entry without a table is a deliberate blank row. A text that cannot be fetched leaves its
    // row blank too, instead of ending the help.
    const Result<String> text = rows[i].table == nullptr ? String() : rows[i].Fetch();
    if (text) console.Put(kFirstTextRow + i, 1, text->View().substr(0, kWidth), EFI_YELLOW);
  }
  Ignore(ConOut().SetAttribute(&ConOut(), console.NormalAttribute()));
  for (;;) {
    const EFI_KEY_DATA key = console.ReadKey();
    const bool bare = !HasModifier(key) && key.Key.UnicodeChar == kControlW;
    if (key.Key.ScanCode == SCAN_NULL && (bare || (HasModifier(key) && ControlCodeOf(key) == kControlW))) return;
  }
}

// Files.

namespace {

// Why a file cannot be loaded, as the text editor words it.
enum class LoadCause : uint8_t { kDiskError, kAccessDenied, kInvalidName, kDirectory, kReadFailed };

// Whether a file of this name can be made: it is made and deleted again. A failure is the status of the creation,
// or EFI_ACCESS_DENIED when the file made stays.
Result<void> ProveCreatable(Text name) {
  // Use this only for a name already found to be absent, because the file opened here is deleted.
  File created = TRY(CreateFileService(name, 0));
  if (created.Delete() != EFI_SUCCESS) return EFI_ACCESS_DENIED;
  return {};
}

LoadCause CreationCause(EFI_STATUS status) {
  switch (status) {
    case EFI_DEVICE_ERROR:
    case EFI_VOLUME_CORRUPTED:
    case EFI_VOLUME_FULL: return LoadCause::kDiskError;
    case EFI_WRITE_PROTECTED:
    case EFI_NO_MEDIA:
    case EFI_MEDIA_CHANGED:
    case EFI_ACCESS_DENIED: return LoadCause::kAccessDenied;
    // Any status not listed is blamed on the name, for example EFI_NOT_FOUND when the directory is
    // missing.
    default: return LoadCause::kInvalidName;
  }
}

}  // namespace

// Reads a whole file, or reports exists = false for a new one. Most failures leave a message in
// the footer, but running out of memory for the path or the bytes is returned without one.
Result<LoadedFile> LoadEditorFile(EditorFooterLine& footer, Text name, LoadWording wording) {
  const auto failed = [&](LoadCause cause, EFI_STATUS status) -> EFI_STATUS {
    // In this wording the cause is ignored: each failure shows the same message with the name and
    // the underlying status.
    if (wording == LoadWording::kWithStatus) return footer.Fail(EFI_LOAD_ERROR, kReadErrorOnFile, name, status);
    switch (cause) {
      case LoadCause::kDiskError: return footer.Fail(status, kDiskError);
      case LoadCause::kAccessDenied: return footer.Fail(status, kAccessDenied);
      case LoadCause::kInvalidName: return footer.Fail(status, kInvalidNameOrDirectory);
      case LoadCause::kDirectory: return footer.Fail(EFI_INVALID_PARAMETER, kDirectoryNotEditable);
      case LoadCause::kReadFailed: break;
    }
    return footer.Fail(EFI_LOAD_ERROR, kReadFileFailed);
  };
  const Result<String> path = MakeFullPath(name);
  if (!path) return EFI_OUT_OF_RESOURCES;
  Result<File> opened = OpenFileByPath(*path);
  if (opened.Status() == EFI_NOT_FOUND) {
    // A missing file is no error, but its name must be usable. Trying it now reports a bad name or
    // a protected volume before any text is typed, not at the first save.
    if (const Result<void> created = ProveCreatable(*path); !created) {
      return failed(CreationCause(created.error()), created.error());
    }
    return LoadedFile{.exists = false};
  }
  if (!opened) return failed(LoadCause::kReadFailed, opened.error());
  // A directory opens like a file in UEFI, so a successful open is not enough.
  if (IsOpenDirectory(*opened)) return failed(LoadCause::kDirectory, EFI_INVALID_PARAMETER);
  const Result<FileInfo> info = opened->Info();
  if (!info) return failed(LoadCause::kReadFailed, info.error());
  Result<Buffer> bytes = opened->ReadAll();
  if (bytes.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  if (!bytes) return failed(LoadCause::kReadFailed, bytes.error());
  return LoadedFile{.bytes = std::move(*bytes), .read_only = ((*info)->Attribute & EFI_FILE_READ_ONLY) != 0};
}

// Tells three cases apart: no value when there is no such file, otherwise whether it is read-only.
// Failures other than EFI_NOT_FOUND are returned as errors.
Result<std::optional<bool>> ReadOnlyFileAt(Text name) {
  Result<File> opened = OpenFileByPath(name);
  if (opened.Status() == EFI_NOT_FOUND) return std::optional<bool>();
  const FileInfo info = TRY(TRY(std::move(opened)).Info());
  return std::optional<bool>((info->Attribute & EFI_FILE_READ_ONLY) != 0);
}

// Writes a temporary file, flushes it, deletes the old file and renames the new one, in that
// order. Until the new bytes are flushed the old file is untouched, so a full disk or a failed
// write does not cost the user the earlier contents.
Result<void> SaveEditorFile(EditorFooterLine& footer, Text name, Bytes bytes) {
  const auto failed = [&](MessageFor<> message) { return footer.Fail(EFI_LOAD_ERROR, message); };
  const Result<String> full_path = MakeFullPath(name);
  if (!full_path) return EFI_OUT_OF_RESOURCES;
  const Text path = *full_path;
  uint64_t attributes = EFI_FILE_ARCHIVE;
  bool exists = false;
  if (Result<File> old = OpenFileByPath(path, kReadWriteMode); old) {
    if (IsOpenDirectory(*old)) return failed(kDirectoryNotSaved);
    const Result<FileInfo> info = old->Info();
    if (!info) return failed(kWriteFileFailed);
    // The new file inherits attributes such as hidden and system. The directory bit has to go
    // because creating with it would make a directory, and the read-only bit because the file is
    // still to be written and renamed.
    attributes = (*info)->Attribute & ~(EFI_FILE_READ_ONLY | EFI_FILE_DIRECTORY);
    exists = true;
  } else if (old.Status() != EFI_NOT_FOUND) {
    return failed(IsDirectoryPath(path) ? kDirectoryNotSaved : kWriteFileFailed);
  }

  // The new bytes go beside the file, under a name that a leftover of an earlier failure may hold.
  const Result<String> temporary = String::Join({path, kSavingSuffix});
  if (!temporary) return EFI_OUT_OF_RESOURCES;
  // Create mode in UEFI opens a file that already exists, so a longer leftover would keep its tail
  // behind the new bytes. The result is ignored because normally there is nothing to delete.
  Ignore(DeleteFileByPath(*temporary));
  Result<File> created = OpenFileByPath(*temporary, kCreateMode, attributes);
  if (!created) return failed(kCreateFileFailed);
  Result<void> written = created->Write(bytes);
  if (written) written = created->Flush();
  if (!written) {
    Ignore(created->Delete());
    return failed(kWriteFileFailed);
  }

  // Only now does the old file go, and the new one takes its name.
  if (exists && DeleteFileByPath(path) != EFI_SUCCESS) {
    Ignore(created->Delete());
    return failed(kWriteFileFailed);
  }
  // From here on no failure deletes the temporary file, since it now holds the only copy on the
  // disk.
  const Result<FileInfo> info = created->Info();
  if (!info) return failed(kWriteFileFailed);
  // UEFI renames a file through the name in its info. The rest is copied from the new file, so
  // size and attributes stay, and the bare base name keeps it in the same directory.
  const Result<FileInfo> renamed = FileInfo::Create(**info, BaseNameOf(path));
  if (!renamed) return EFI_OUT_OF_RESOURCES;
  if (!created->SetInfo(*renamed) || !created->Close()) return failed(kWriteFileFailed);
  return {};
}

// Takes the lowest free number, so the first name tried with the extension "txt" is NewFile0.txt.
// Nothing is created, so the name is not reserved for the caller.
Result<String> MakeNewFileName(Text extension) {
  for (uint32_t number = 0; number < UINT32_MAX; ++number) {
    String name = TRY(FormatText(u"NewFile%d.%s", number, extension));
    const Result<File> found = OpenFileByPath(name);
    if (found.Status() == EFI_NOT_FOUND) return name;
    // Another failure says nothing of whether the name is free, and would never end.
    if (!found) return found.error();
  }
  return EFI_NOT_FOUND;
}

// Compares only the spelling, ignoring case. Two different paths to one file count as different,
// so pass both names in the same form.
bool SameFileName(Text first, Text second) { return EqualsNoCase(first, second); }

}  // namespace lumvo::shell::commands::debug::editors
