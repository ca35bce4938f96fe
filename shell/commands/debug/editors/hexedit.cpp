// hexedit: the full-screen editor of the bytes of a file, of blocks of a disk, or of memory. Its menus are here; the
// bytes and their keys, their drawing and their sources are apart.
#include "base/services/protocol.h"
#include "shell/commands/debug/editors/commands.h"
#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/hex_buffer.h"
#include "shell/commands/debug/editors/hex_screen.h"
#include "shell/commands/debug/editors/hex_sources.h"
#include "shell/lib/break.h"
#include "shell/lib/numbers.h"
#include "shell/lib/volumes.h"
#include "uefi/protocol/cpu_io.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

constexpr size_t kFileNameAnswer = 100;
constexpr size_t kOffsetAnswer = 8;
constexpr size_t kFirstBlockAnswer = 16;
constexpr uint64_t kMemoryLimit = 0x100000000;

enum class SourceKind : uint8_t { kNone, kDisk, kMemory, kFile };

// What the bytes were read from, to read them again or to write them back.
struct HexSource {
  SourceKind kind = SourceKind::kNone;
  String name;             // The file's, or the disk's mapping.
  bool read_only = false;  // Of a file.
  uint64_t first = 0;      // The first block, or the address.
  uint64_t count = 0;      // Of blocks, or of bytes.
  uint32_t block_size = 0;

  // Blocks and memory keep their size.
  bool FixedSize() const { return kind == SourceKind::kDisk || kind == SourceKind::kMemory; }
  uint64_t Size() const { return kind == SourceKind::kDisk ? count * block_size : count; }
  Result<HexSource> Clone() const { return HexSource{kind, TRY(name.Clone()), read_only, first, count, block_size}; }
};

class HexEditor {
 public:
  HexEditor()
      : header_(console_, u"UEFI HEXEDIT"),
        footer_(console_),
        prompt_(console_, footer_),
        screen_(console_),
        buffer_(console_.Rows()) {}

  enum class Phase : uint8_t { kConsole, kRunning };
  Phase Started() const { return phase_; }

  Result<void> Start();
  Result<void> Run();

  // Reads the source, and edits its bytes from the start.
  Result<void> Load(HexSource source, bool keep_status);

  // For the loop and the key tables.
  EditorConsole& Console() { return console_; }
  EditorFooterLine& Footer() { return footer_; }
  bool Quitting() const { return quitting_; }
  void SnapshotHexEditorState();
  void HandlePointer(const EFI_SIMPLE_POINTER_STATE& state);
  Result<void> HandleHexEditKey(const EFI_INPUT_KEY& key);
  Result<void> RefreshHexEditScreen();

  Result<void> HexMenuGoToOffset();
  Result<void> HexMenuSaveBuffer();
  Result<void> HexMenuExit();
  Result<void> HexMenuSelectStart();
  Result<void> HexMenuSelectEnd();
  Result<void> HexMenuCut();
  Result<void> HexMenuPaste();
  Result<void> HexMenuOpenFile();
  Result<void> HexMenuOpenDisk();
  Result<void> HexMenuOpenMemory();
  Result<void> ShowHexEditHelp();

 private:
  Result<Buffer> ReadSource(HexSource& source);
  Result<void> ReloadHexSource() { return Load(TRY(source_.Clone()), true); }
  Result<void> Open(HexSource source);
  Result<void> WriteBackSource(Text name);
  Result<void> SaveInPlace();
  Result<Choice> AskToSaveChanges();
  void DrawTitle();

  EditorConsole console_;
  EditorHeaderLine header_;
  EditorFooterLine footer_;
  EditorPromptLine prompt_;
  HexScreen screen_;
  EFI_CPU_IO2_PROTOCOL* cpu_io_ = nullptr;
  Phase phase_ = Phase::kConsole;
  HexSource source_;
  HexBuffer buffer_;
  Buffer clipboard_;
  bool quitting_ = false;
  bool length_warned_ = false;
  bool redraw_everything_ = true;
  MousePosition mouse_{.row = kFirstTextRow, .column = kFirstByteColumn};
  size_t loads_ = 0;  // Of sources, which change the title.
  struct {
    SourceKind kind;
    bool modified;
    size_t loads;
  } before_{};
};

constexpr EditorKeyMenu<HexEditor>::Handler kFunctionKeys[] = {
    &HexEditor::HexMenuGoToOffset,  &HexEditor::HexMenuSaveBuffer, &HexEditor::HexMenuExit,
    &HexEditor::HexMenuSelectStart, &HexEditor::HexMenuSelectEnd,  &HexEditor::HexMenuCut,
    &HexEditor::HexMenuPaste,       &HexEditor::HexMenuOpenFile,   &HexEditor::HexMenuOpenDisk,
    &HexEditor::HexMenuOpenMemory,
};

constexpr EditorKeyMenu<HexEditor> kMenu = [] {
  EditorKeyMenu<HexEditor> menu{.function_keys = kFunctionKeys, .control_keys = {}};
  const auto bind = [&](char letter, EditorKeyMenu<HexEditor>::Handler handler) {
    menu.control_keys[letter - '@'] = handler;
  };
  bind('D', &HexEditor::HexMenuSelectEnd);
  bind('E', &HexEditor::ShowHexEditHelp);
  bind('G', &HexEditor::HexMenuGoToOffset);
  bind('I', &HexEditor::HexMenuOpenDisk);
  bind('M', &HexEditor::HexMenuOpenMemory);
  bind('O', &HexEditor::HexMenuOpenFile);
  bind('Q', &HexEditor::HexMenuExit);
  bind('S', &HexEditor::HexMenuSaveBuffer);
  bind('T', &HexEditor::HexMenuSelectStart);
  bind('V', &HexEditor::HexMenuPaste);
  bind('X', &HexEditor::HexMenuCut);
  return menu;
}();

constexpr TextId kHelpRows[] = {
    kHelpTitle,
    {},
    kHelpHeading,
    kHelpRule,
    kHexHelpGoToOffset,
    kHexHelpSave,
    kHelpExit,
    kHexHelpSelectStart,
    kHexHelpSelectEnd,
    kHexHelpCut,
    kHexHelpPaste,
    kHelpOpenFile,
    kHexHelpOpenDisk,
    kHexHelpOpenMemory,
    {},
    kHelpLeave,
    {},
    {},
    {},
    {},
    {},
    {},
    kHelpRule,
};

constexpr EditorSteps<HexEditor> kSteps{
    .snapshot = &HexEditor::SnapshotHexEditorState,
    .handle_pointer = &HexEditor::HandlePointer,
    .handle_key = &HexEditor::HandleHexEditKey,
    .refresh = &HexEditor::RefreshHexEditScreen,
};

Result<void> HexEditor::Start() {
  TRY(console_.Start());
  cpu_io_ = TRY(LocateProtocol<EFI_CPU_IO2_PROTOCOL>());
  phase_ = Phase::kRunning;
  console_.Clear();
  return {};
}

Result<void> HexEditor::Run() {
  TRY(RefreshHexEditScreen());
  return RunEditorLoop(*this, kSteps, kMenu);
}

// The sources.

// Says in the status bar why the source cannot be read.
Result<Buffer> HexEditor::ReadSource(HexSource& source) {
  switch (source.kind) {
    case SourceKind::kFile: {
      LoadedFile loaded = TRY(LoadEditorFile(footer_, source.name, LoadWording::kWithStatus));
      source.read_only = loaded.read_only;
      return std::move(loaded.bytes);
    }
    case SourceKind::kDisk: {
      const Result<DiskBlocks> disk = DiskBlocks::Open(source.name);
      if (!disk) return footer_.Fail(disk.error(), disk.error() == EFI_NOT_FOUND ? kCannotFindDevice : kReadDiskFailed);
      source.block_size = disk->BlockSize();
      Result<Buffer> bytes = disk->Read(source.first, source.count);
      if (!bytes) {
        return footer_.Fail(bytes.error(),
                            bytes.error() == EFI_INVALID_PARAMETER ? kInvalidOffsetSize : kReadDiskFailed);
      }
      return bytes;
    }
    case SourceKind::kMemory: {
      Result<Buffer> bytes = ReadMemory(*cpu_io_, source.first, source.count);
      if (!bytes) return footer_.Fail(bytes.error(), kMemoryNotAccessible);
      return bytes;
    }
    default: return EFI_NOT_FOUND;
  }
}

Result<void> HexEditor::Load(HexSource source, bool keep_status) {
  Buffer bytes = TRY(ReadSource(source));
  source_ = std::move(source);
  buffer_.TakeBytes(std::move(bytes));
  ++loads_;
  length_warned_ = false;
  if (!keep_status) {
    Ignore(footer_.SetStatusText(kLinesRead, buffer_.Store().LineCount()));
    buffer_.selection = {};
  }
  screen_.MarkAll();
  return {};
}

// A source that cannot be read leaves the one before open.
Result<void> HexEditor::Open(HexSource source) {
  const SourceKind kind = source.kind;
  const Result<void> read = Load(std::move(source), false);
  if (read || read.error() == EFI_OUT_OF_RESOURCES) return read;
  if (kind == SourceKind::kMemory) TRY(footer_.SetStatusText(kReadDeviceError));
  Ignore(ReloadHexSource());
  return read;
}

Result<void> HexEditor::WriteBackSource(Text name) {
  if (source_.FixedSize()) {
    if (!buffer_.modified) return {};
    // Blocks and memory have a fixed size; a buffer of another one would lose or invent bytes.
    if (buffer_.Size() != source_.Size()) {
      TRY(footer_.SetStatusText(kLengthChanged));
      return EFI_BAD_BUFFER_SIZE;
    }
    if (source_.kind == SourceKind::kMemory) {
      TRY(WriteMemory(*cpu_io_, source_.first, buffer_.Store().View()));
    } else {
      TRY(TRY(DiskBlocks::Open(source_.name)).Write(source_.first, buffer_.Store().View()));
    }
    buffer_.modified = false;
    return {};
  }
  if (source_.kind != SourceKind::kFile) return EFI_NOT_FOUND;
  const bool same = SameFileName(name, source_.name);
  if (same && TRY(ReadOnlyFileAt(name)).has_value()) {
    if (!buffer_.modified) return {};
    // The edits stay, and so does the editor.
    if (source_.read_only) {
      TRY(footer_.SetStatusText(kReadOnlyNotSaved));
      return EFI_ACCESS_DENIED;
    }
  }
  TRY(SaveEditorFile(footer_, name, buffer_.Store().View()));
  buffer_.modified = false;
  TRY(footer_.SetStatusText(kLinesWritten, buffer_.Store().LineCount()));
  if (!same) TRY(source_.name.Assign(name));
  source_.read_only = false;
  ++loads_;
  return {};
}

// A file under its own name; blocks and memory where they came from.
Result<void> HexEditor::SaveInPlace() {
  return WriteBackSource(source_.kind == SourceKind::kFile ? TRY(source_.name.Clone()) : String());
}

// The keys and the pointer.

Result<void> HexEditor::HandleHexEditKey(const EFI_INPUT_KEY& key) {
  const HexChange change = TRY(buffer_.HandleHexKey(key));
  if (change.kind == HexChange::Kind::kUnknownKey) return footer_.SetStatusText(kUnknownCommand);
  screen_.Mark(change);
  return {};
}

void HexEditor::HandlePointer(const EFI_SIMPLE_POINTER_STATE& state) {
  if (const EFI_SIMPLE_POINTER_MODE* mode = console_.Pointer()->Mode; mode != nullptr) {
    mouse_.Follow(state, *mode, console_.Columns(), console_.Rows(),
                  {kFirstTextRow, console_.Rows() - 1, kFirstByteColumn, kLastByteColumn});
  }
  const HexSelection before = buffer_.selection;
  buffer_.FollowPointer(state.LeftButton, buffer_.Rows().first + mouse_.row - kFirstTextRow,
                        ByteUnderPointer(mouse_.column));
  if (state.LeftButton) {
    mouse_.row = buffer_.Rows().display;
    mouse_.column = ByteScreenColumn(buffer_.Column()) + (buffer_.High() ? 0 : 1);
  }
  screen_.MarkSelectionChange(before, buffer_.selection);
}

// The menu.

Result<Choice> HexEditor::AskToSaveChanges() {
  if (!buffer_.modified) return Choice::kNo;
  const Choice choice = TRY(prompt_.AskChoice(kBufferModifiedSave, kYesNoCancel));
  if (choice == Choice::kYes) {
    TRY(SaveInPlace());
    DrawTitle();
  }
  return choice;
}

Result<void> HexEditor::HexMenuGoToOffset() {
  const std::optional<String> answer = TRY(prompt_.AskForText(kGoToOffset, kOffsetAnswer));
  if (!answer) return {};
  const Result<uint64_t> offset = TextToUint64(*answer, kHexadecimal);
  if (!offset || *offset >= buffer_.Size()) return footer_.SetStatusText(kInvalidOffset);
  buffer_.MoveToOffset(*offset);
  screen_.MarkAll();
  return {};
}

Result<void> HexEditor::HexMenuSaveBuffer() {
  if (source_.kind != SourceKind::kFile) {
    if (!buffer_.modified) return {};
    if (TRY(prompt_.AskChoice(kDangerousSave, kYesNoCancel)) != Choice::kYes) return {};
    if (const Result<void> written = WriteBackSource({}); !written) {
      if (written.error() == EFI_OUT_OF_RESOURCES) return written;
      if (written.error() != EFI_BAD_BUFFER_SIZE) TRY(footer_.SetStatusText(kProblemsWriting));
      return written;
    }
    return {};
  }
  const std::optional<String> answer = TRY(prompt_.RunPrompt(TRY(SavePrompt(source_.name)), kFileNameAnswer));
  if (!answer) return {};
  const String name = answer->empty() ? TRY(source_.name.Clone()) : TRY(answer->Clone());
  if (!IsValidEditorFileName(name)) return footer_.SetStatusText(kInvalidFileName);
  if (SameFileName(name, source_.name)) {
    if (source_.read_only) return footer_.SetStatusText(kAccessDenied);
  } else if (const Result<std::optional<bool>> existing = ReadOnlyFileAt(name); existing && *existing) {
    if (**existing) return footer_.SetStatusText(kAccessDenied);
    if (TRY(prompt_.AskChoice(kFileExistsOverwrite, kYesNoCancel)) != Choice::kYes) return {};
  }
  buffer_.modified = true;
  if (const Result<void> written = WriteBackSource(name); !written) {
    return written.error() == EFI_OUT_OF_RESOURCES ? written : Result<void>(EFI_LOAD_ERROR);
  }
  return {};
}

Result<void> HexEditor::HexMenuExit() {
  if (!buffer_.modified) {
    quitting_ = true;
    return {};
  }
  const Choice choice = TRY(prompt_.AskChoice(kBufferModifiedSave, kYesNoCancel));
  if (choice == Choice::kNo) quitting_ = true;
  if (choice == Choice::kYes) {
    TRY(SaveInPlace());
    quitting_ = true;
  }
  return {};
}

Result<void> HexEditor::HexMenuSelectStart() {
  const size_t position = buffer_.Offset() + 1;
  const HexSelection& selection = buffer_.selection;
  if (buffer_.Offset() >= buffer_.Size() || (selection.end != 0 && position > selection.end)) {
    TRY(footer_.SetStatusText(kInvalidBlockStart));
    return EFI_LOAD_ERROR;
  }
  buffer_.selection.start = position;
  screen_.MarkAll();
  return {};
}

Result<void> HexEditor::HexMenuSelectEnd() {
  const size_t position = buffer_.Offset() + 1;
  if (buffer_.Offset() >= buffer_.Size()) {
    TRY(footer_.SetStatusText(kInvalidBlockEnd));
    return EFI_LOAD_ERROR;
  }
  if (position < buffer_.selection.start) return footer_.SetStatusText(kInvalidBlockEnd);
  buffer_.selection.end = position;
  screen_.MarkAll();
  return {};
}

Result<void> HexEditor::HexMenuCut() {
  const HexSelection selection = buffer_.selection;
  // Bytes removed since the selection was made may have left it past the end.
  if (!selection.IsSet() || selection.end > buffer_.Size()) return footer_.SetStatusText(kNoBlockSelected);
  clipboard_ = TRY(buffer_.DeleteHexRange(selection.start - 1, selection.end - selection.start + 1));
  buffer_.selection = {};
  screen_.MarkAll();
  return {};
}

Result<void> HexEditor::HexMenuPaste() {
  if (clipboard_.empty()) return footer_.SetStatusText(kNothingToPaste);
  TRY(buffer_.Paste(clipboard_));
  screen_.MarkAll();
  return {};
}

Result<void> HexEditor::HexMenuOpenFile() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  std::optional<String> name = TRY(prompt_.AskForText(kFileNameToOpen, kFileNameAnswer));
  if (!name) return ReloadHexSource();
  if (!IsValidEditorFileName(*name)) {
    TRY(ReloadHexSource());
    return footer_.SetStatusText(kInvalidFileName);
  }
  return Open({.kind = SourceKind::kFile, .name = std::move(*name)});
}

Result<void> HexEditor::HexMenuOpenDisk() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  std::optional<String> device = TRY(prompt_.AskForText(kBlockDeviceToOpen, kFileNameAnswer));
  if (!device) return {};
  const std::optional<uint64_t> first = TRY(prompt_.AskForNumber(kFirstBlock, kFirstBlockAnswer, 0));
  if (!first) return {};
  const std::optional<uint64_t> blocks = TRY(prompt_.AskForNumber(kNumberOfBlocks, kOffsetAnswer, 1));
  if (!blocks) return {};
  return Open({.kind = SourceKind::kDisk, .name = std::move(*device), .first = *first, .count = *blocks});
}

Result<void> HexEditor::HexMenuOpenMemory() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  const std::optional<uint64_t> address = TRY(prompt_.AskForNumber(kStartingOffset, kOffsetAnswer, 0));
  if (!address) return {};
  const std::optional<uint64_t> size = TRY(prompt_.AskForNumber(kBufferSize, kOffsetAnswer, 1));
  if (!size) return {};
  if (*address + *size - 1 >= kMemoryLimit) {
    TRY(footer_.SetStatusText(kInvalidParameter));
    return EFI_LOAD_ERROR;
  }
  return Open({.kind = SourceKind::kMemory, .first = *address, .count = *size});
}

Result<void> HexEditor::ShowHexEditHelp() {
  ShowHelp(console_, kHelpRows);
  redraw_everything_ = true;
  return {};
}

// Drawing.

void HexEditor::SnapshotHexEditorState() {
  screen_.Snapshot(buffer_);
  before_.kind = source_.kind;
  before_.modified = buffer_.modified;
  before_.loads = loads_;
}

void HexEditor::DrawTitle() {
  EditorHeaderLine::Title title{.modified = buffer_.modified};
  switch (source_.kind) {
    case SourceKind::kFile:
      title.name = source_.name;
      title.kind = BufferKind::kHexFile;
      break;
    case SourceKind::kDisk:
      title.name = source_.name;
      title.kind = BufferKind::kDisk;
      title.offset = source_.first;
      title.size = source_.count;
      break;
    case SourceKind::kMemory:
      title.kind = BufferKind::kMemory;
      title.offset = source_.first;
      title.size = source_.count;
      break;
    default: break;
  }
  header_.RefreshHeaderLine(title);
}

Result<void> HexEditor::RefreshHexEditScreen() {
  // Blocks and memory keep their size; say so once while it differs.
  if (source_.FixedSize() && source_.kind == before_.kind) {
    if (buffer_.Size() != source_.Size()) {
      if (!length_warned_) TRY(footer_.SetStatusText(kLengthChanged));
      length_warned_ = true;
    } else {
      length_warned_ = false;
    }
  }
  if (redraw_everything_ || source_.kind != before_.kind || buffer_.modified != before_.modified ||
      loads_ != before_.loads) {
    DrawTitle();
  }
  footer_.RefreshFooterLine(0, 0, false, true);
  if (redraw_everything_) screen_.MarkAll();
  screen_.Refresh(buffer_, mouse_);
  redraw_everything_ = false;
  return {};
}

// The command.

constexpr CommandFlagEntry kFlags[] = {{u"-f"}, {u"-d"}, {u"-m"}};

Result<HexSource> ChooseSource(const Invocation& call) {
  const auto arguments = call.Arguments();
  const auto number = [&](Text text, Text flag) -> Result<uint64_t> {
    const Result<uint64_t> value = TextToUint64(text);
    if (!value) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, flag);
    return value;
  };
  const auto count = [&](size_t wanted) -> Result<void> {
    if (arguments.size() < wanted) return call.TooFewArguments();
    if (arguments.size() > wanted) return call.TooManyArguments();
    return {};
  };
  HexSource choice{.kind = SourceKind::kFile};
  if (call.HasFlag(u"-d")) {
    TRY(count(3));
    choice.kind = SourceKind::kDisk;
    TRY(choice.name.Assign(arguments[0]));
    choice.first = TRY(number(arguments[1], u"-d"));
    choice.count = TRY(number(arguments[2], u"-d"));
    return choice;
  }
  if (call.HasFlag(u"-f")) {
    TRY(count(1));
  } else if (call.HasFlag(u"-m")) {
    TRY(count(2));
    choice.kind = SourceKind::kMemory;
    choice.first = TRY(number(arguments[0], u"-m"));
    choice.count = TRY(number(arguments[1], u"-m"));
    return choice;
  } else if (arguments.size() > 1) {
    return call.TooManyArguments();
  } else if (arguments.empty()) {
    if (!QueryCurrentDir()) return call.Fail(EFI_NOT_FOUND, kNoCurrentDirectory);
    choice.name = TRY(MakeNewFileName(u"bin"));
    return choice;
  }
  if (!IsValidEditorFileName(arguments[0])) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, arguments[0]);
  if (!QueryCurrentDir()) return call.Fail(EFI_INVALID_PARAMETER, kNoCurrentDirectory);
  TRY(choice.name.Assign(arguments[0]));
  return choice;
}

Result<void> HexeditCommandHandler(const Invocation& call) {
  HexSource source = TRY(ChooseSource(call));
  const BreakKeysSuspended ordinary_keys;
  Result<void> outcome;
  String status;
  HexEditor::Phase phase;
  {
    HexEditor editor;
    outcome = editor.Start();
    phase = editor.Started();
    if (outcome) outcome = editor.Load(std::move(source), false);
    if (outcome) outcome = editor.Run();
    Ignore(status.Assign(editor.Footer().StatusText()));
  }
  if (outcome) return {};
  if (phase != HexEditor::Phase::kRunning) {
    Print(kHexBufferInitFailed);
    Print(kHexInitFailed);
    Print(kHexUnknownError);
  } else if (outcome.error() == EFI_OUT_OF_RESOURCES) {
    Print(kOutOfMemory, call.Name());
  } else if (!status.empty()) {
    PrintData(kHexFailedWith, status.View());
  } else {
    Print(kHexUnknownError);
  }
  return EFI_UNSUPPORTED;
}

}  // namespace

constinit const Command kHexeditCommand{u"hexedit", HexeditCommandHandler, kHexeditManual, kFlags};

}  // namespace lumvo::shell::commands::debug::editors
