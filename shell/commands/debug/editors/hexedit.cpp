// hexedit: the full-screen editor of the bytes of a file, of blocks of a disk, or of memory.
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/commands/debug/editors/commands.h"
#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/hex_line_store.h"
#include "shell/lib/break.h"
#include "shell/lib/numbers.h"
#include "shell/lib/volumes.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/cpu_io.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

constexpr size_t kFileNameAnswer = 100;
constexpr size_t kOffsetAnswer = 8;
constexpr size_t kFirstBlockAnswer = 16;
constexpr uint64_t kMemoryLimit = 0x100000000;

enum class SourceKind : uint8_t { kNone, kDisk, kMemory, kFile };

struct HexFileSource {
  String name;
  bool read_only = false;
};

struct HexDiskSource {
  String device;
  uint64_t first = 0;
  uint64_t blocks = 0;
  uint32_t block_size = 0;
};

struct HexMemorySource {
  uint64_t address = 0;
  uint64_t size = 0;
};

// A block device and a buffer that suits its alignment.
struct OpenedDisk {
  EFI_BLOCK_IO_PROTOCOL* io;
  uint32_t block_size;
  uint64_t last_block;
  uint32_t io_align;
};

Result<OpenedDisk> OpenDisk(Text device) {
  const DevicePathView path = TRY(GetDevicePathFromMapService(device));
  const EFI_HANDLE handle = TRY(LocateDevicePath(EFI_BLOCK_IO_PROTOCOL::kGuid, path)).handle;
  EFI_BLOCK_IO_PROTOCOL* io = TRY(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle));
  return OpenedDisk{io, io->Media->BlockSize, io->Media->LastBlock, io->Media->IoAlign};
}

// A pool buffer with room to align the blocks within it.
struct AlignedBlocks {
  static Result<AlignedBlocks> Make(size_t size, uint32_t io_align) {
    const size_t slack = io_align > 1 ? io_align - 1 : 0;
    AlignedBlocks blocks{TRY(Buffer::OfSize(size + slack)), size, 0};
    if (slack != 0) blocks.start = (io_align - AddressOf(blocks.storage.data()) % io_align) % io_align;
    return blocks;
  }
  MutableBytes View() { return storage.View().subspan(start, size); }

  Buffer storage;
  size_t size;
  size_t start;
};

class HexEditor {
 public:
  HexEditor() : header_(console_, u"UEFI HEXEDIT"), footer_(console_), prompt_(console_, footer_) {}

  enum class Phase : uint8_t { kConsole, kRunning };
  Phase Started() const { return phase_; }

  Result<void> Start();
  Result<void> Run();

  Result<void> ReadFileSource(Text name, bool keep_status);
  Result<void> ReadDiskSource(Text device, uint64_t first, uint64_t blocks, bool keep_status);
  Result<void> ReadMemorySource(uint64_t address, uint64_t size, bool keep_status);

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
  size_t Row() const { return rows_.file; }
  // 0-based, of the byte under the cursor (or after the last).
  size_t Offset() const { return (Row() - 1) * kBytesPerLine + column_ - 1; }
  size_t RowCount() const { return document_.CountOf(Row()); }

  void MoveHexCursorTo(size_t row, size_t column, bool high);
  void MoveToOffset(size_t offset) { MoveHexCursorTo(offset / kBytesPerLine + 1, offset % kBytesPerLine + 1, true); }
  void TakeBytes(Buffer bytes, SourceKind kind, bool keep_status);
  Result<void> TypeDigit(uint8_t digit);
  Result<void> DeleteHexRange(size_t offset, size_t count, Buffer* removed);
  Result<void> ReloadHexSource();
  Result<void> WriteBackSource(Text name);
  Result<Choice> AskToSaveChanges();
  uint64_t SourceSize() const;

  void DrawTitle();
  void DrawHexLine(size_t screen_row) const;
  void DrawHexCell(const MousePosition& place, bool pointer) const;
  void DrawMousePointer();
  void PlaceHexCursor() const;
  void MarkLinesToDraw(size_t first, size_t last);
  void MarkSelectionChange(const HexSelection& before);
  void RefreshHexArea();

  EditorConsole console_;
  EditorHeaderLine header_;
  EditorFooterLine footer_;
  EditorPromptLine prompt_;
  EFI_CPU_IO2_PROTOCOL* cpu_io_ = nullptr;
  Phase phase_ = Phase::kConsole;
  HexLineStore document_;
  SourceKind kind_ = SourceKind::kNone;
  HexFileSource file_;
  HexDiskSource disk_;
  HexMemorySource memory_;
  bool modified_ = false;
  bool quitting_ = false;
  RowWindow rows_;
  size_t column_ = 1;
  bool high_ = true;
  HexSelection selection_;
  Buffer clipboard_;
  bool length_warned_ = false;

  bool redraw_everything_ = true;
  bool redraw_lines_ = true;
  // The lines to draw again, if any.
  size_t changed_first_ = 0;
  size_t changed_last_ = 0;
  MousePosition mouse_{.row = kFirstTextRow, .column = kFirstByteColumn};
  std::optional<MousePosition> shown_mouse_;  // Where the pointer was drawn.
  // A left button held down, and whether the pointer moved since: a drag selects.
  struct {
    bool down = false;
    bool dragged = false;
    size_t position = 0;
  } drag_;
  size_t loads_ = 0;  // Of sources, which change the title.
  struct {
    RowWindow rows;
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

void HexEditor::TakeBytes(Buffer bytes, SourceKind kind, bool keep_status) {
  document_ = HexLineStore(std::move(bytes));
  kind_ = kind;
  ++loads_;
  rows_ = {};
  column_ = 1;
  high_ = true;
  modified_ = false;
  length_warned_ = false;
  if (!keep_status) {
    Ignore(footer_.SetStatusText(kLinesRead, document_.LineCount()));
    selection_ = {};
  }
  redraw_lines_ = true;
}

Result<void> HexEditor::ReadFileSource(Text name, bool keep_status) {
  FileResult<LoadedFile> loaded = LoadEditorFile(name);
  if (!loaded) {
    if (loaded.error().problem == FileProblem::kNoMemory) return EFI_OUT_OF_RESOURCES;
    TRY(footer_.SetStatusText(kReadErrorOnFile, name, loaded.error().status));
    return EFI_LOAD_ERROR;
  }
  TRY(file_.name.Assign(name));
  file_.read_only = loaded->read_only;
  TakeBytes(std::move(loaded->bytes), SourceKind::kFile, keep_status);
  return {};
}

Result<void> HexEditor::ReadDiskSource(Text device, uint64_t first, uint64_t blocks, bool keep_status) {
  const Result<DevicePathView> path = GetDevicePathFromMapService(device);
  if (!path) {
    TRY(footer_.SetStatusText(kCannotFindDevice));
    return EFI_INVALID_PARAMETER;
  }
  const Result<OpenedDisk> disk = editors::OpenDisk(device);
  if (!disk) {
    TRY(footer_.SetStatusText(kReadDiskFailed));
    return disk.error();
  }
  // Neither the range nor its size may wrap.
  const bool fits =
      first <= disk->last_block && blocks <= disk->last_block + 1 - first && blocks <= SIZE_MAX / disk->block_size;
  if (!fits) {
    TRY(footer_.SetStatusText(kInvalidOffsetSize));
    return EFI_LOAD_ERROR;
  }
  const size_t size = blocks * disk->block_size;
  Result<AlignedBlocks> buffer = AlignedBlocks::Make(size, disk->io_align);
  if (!buffer) {
    TRY(footer_.SetStatusText(kReadDiskFailed));
    return EFI_OUT_OF_RESOURCES;
  }
  if (disk->io->ReadBlocks(disk->io, disk->io->Media->MediaId, first, size, buffer->View().data()) != EFI_SUCCESS) {
    TRY(footer_.SetStatusText(kReadDiskFailed));
    return EFI_LOAD_ERROR;
  }
  Buffer bytes = TRY(Buffer::CopyOf(buffer->View()));
  TRY(disk_.device.Assign(device));
  disk_.first = first;
  disk_.blocks = blocks;
  disk_.block_size = disk->block_size;
  TakeBytes(std::move(bytes), SourceKind::kDisk, keep_status);
  return {};
}

Result<void> HexEditor::ReadMemorySource(uint64_t address, uint64_t size, bool keep_status) {
  // A range past the end of the address space is none.
  if (size != 0 && address > UINT64_MAX - (size - 1)) {
    TRY(footer_.SetStatusText(kMemoryNotAccessible));
    return EFI_LOAD_ERROR;
  }
  Result<Buffer> bytes = size <= SIZE_MAX ? Buffer::OfSize(size) : Result<Buffer>(EFI_OUT_OF_RESOURCES);
  if (!bytes) {
    TRY(footer_.SetStatusText(kReadMemoryFailed));
    return EFI_OUT_OF_RESOURCES;
  }
  if (cpu_io_->Mem.Read(cpu_io_, EfiCpuIoWidthUint8, address, size, bytes->data()) != EFI_SUCCESS) {
    TRY(footer_.SetStatusText(kMemoryNotAccessible));
    return EFI_LOAD_ERROR;
  }
  memory_ = {address, size};
  TakeBytes(std::move(*bytes), SourceKind::kMemory, keep_status);
  return {};
}

Result<void> HexEditor::ReloadHexSource() {
  switch (kind_) {
    case SourceKind::kFile: return ReadFileSource(TRY(file_.name.Clone()), true);
    case SourceKind::kDisk: return ReadDiskSource(TRY(disk_.device.Clone()), disk_.first, disk_.blocks, true);
    case SourceKind::kMemory: return ReadMemorySource(memory_.address, memory_.size, true);
    default: return EFI_NOT_FOUND;
  }
}

uint64_t HexEditor::SourceSize() const {
  return kind_ == SourceKind::kDisk ? disk_.blocks * disk_.block_size : memory_.size;
}

Result<void> HexEditor::WriteBackSource(Text name) {
  if (kind_ == SourceKind::kDisk || kind_ == SourceKind::kMemory) {
    if (!modified_) return {};
    // Blocks and memory have a fixed size; a buffer of another one would lose or invent bytes.
    if (document_.GetHexBufferSize() != SourceSize()) {
      TRY(footer_.SetStatusText(kLengthChanged));
      return EFI_BAD_BUFFER_SIZE;
    }
    if (kind_ == SourceKind::kMemory) {
      const EFI_STATUS written =
          cpu_io_->Mem.Write(cpu_io_, EfiCpuIoWidthUint8, memory_.address, memory_.size, document_.View().data());
      if (written != EFI_SUCCESS) return EFI_LOAD_ERROR;
    } else {
      const Result<DevicePathView> path = GetDevicePathFromMapService(disk_.device);
      if (!path) return EFI_INVALID_PARAMETER;
      const OpenedDisk disk = TRY(editors::OpenDisk(disk_.device));
      AlignedBlocks buffer = TRY(AlignedBlocks::Make(document_.GetHexBufferSize(), disk.io_align));
      MemoryMove(buffer.View(), document_.View());
      if (disk.io->WriteBlocks(disk.io, disk.io->Media->MediaId, disk_.first, buffer.size, buffer.View().data()) !=
          EFI_SUCCESS) {
        return EFI_LOAD_ERROR;
      }
    }
    modified_ = false;
    return {};
  }
  if (kind_ != SourceKind::kFile) return EFI_NOT_FOUND;
  const bool same = SameFileName(name, file_.name);
  if (same && TRY(ReadOnlyFileAt(name)).has_value()) {
    if (!modified_) return {};
    // The edits stay, and so does the editor.
    if (file_.read_only) {
      TRY(footer_.SetStatusText(kReadOnlyNotSaved));
      return EFI_ACCESS_DENIED;
    }
  }
  TRY(SaveEditorFile(footer_, name, document_.View()));
  modified_ = false;
  TRY(footer_.SetStatusText(kLinesWritten, document_.LineCount()));
  if (!same) TRY(file_.name.Assign(name));
  file_.read_only = false;
  ++loads_;
  return {};
}

// The cursor and the keys.

void HexEditor::MoveHexCursorTo(size_t row, size_t column, bool high) {
  rows_.MoveTo(row, console_.Rows());
  column_ = column;
  high_ = high;
}

Result<void> HexEditor::HandleHexEditKey(const EFI_INPUT_KEY& key) {
  const size_t page = console_.Rows() - 2;
  const size_t count = RowCount();
  const size_t last = document_.LineCount();
  switch (key.ScanCode) {
    case SCAN_NULL: break;
    case SCAN_UP:
      if (Row() > 1) MoveHexCursorTo(Row() - 1, column_, high_);
      return {};
    case SCAN_DOWN:
      if (Row() < last) {
        const size_t next = document_.CountOf(Row() + 1);
        if (next < column_) {
          MoveHexCursorTo(Row() + 1, next + 1, true);
        } else {
          MoveHexCursorTo(Row() + 1, column_, high_);
        }
      }
      return {};
    case SCAN_RIGHT:
      if (column_ > count) return {};
      if (column_ == kBytesPerLine) {
        if (Row() < last) MoveHexCursorTo(Row() + 1, 1, true);
      } else {
        MoveHexCursorTo(Row(), column_ + 1, true);
      }
      return {};
    case SCAN_LEFT:
      if (column_ > 1) {
        MoveHexCursorTo(Row(), column_ - 1, true);
      } else if (Row() > 1) {
        MoveHexCursorTo(Row() - 1, kBytesPerLine, true);
      }
      return {};
    case SCAN_HOME: MoveHexCursorTo(Row(), 1, true); return {};
    case SCAN_END:
      if (count == kBytesPerLine) {
        MoveHexCursorTo(Row(), kBytesPerLine, false);
      } else {
        MoveHexCursorTo(Row(), count + 1, true);
      }
      return {};
    case SCAN_PAGE_UP:
    case SCAN_PAGE_DOWN: {
      const size_t row =
          key.ScanCode == SCAN_PAGE_UP ? Row() - std::min(page, Row() - 1) : std::min(Row() + page, last);
      const size_t target = document_.CountOf(row);
      if (target < column_) {
        MoveHexCursorTo(row, target + 1, true);
      } else {
        MoveHexCursorTo(row, column_, high_);
      }
      return {};
    }
    case SCAN_DELETE:
      if (Offset() >= document_.GetHexBufferSize()) return {};
      return DeleteHexRange(Offset(), 1, nullptr);
    default: return footer_.SetStatusText(kUnknownCommand);
  }
  const CHAR16 c = key.UnicodeChar;
  if (c == CHAR_BACKSPACE) {
    if (Offset() == 0) return {};
    return DeleteHexRange(Offset() - 1, 1, nullptr);
  }
  if (IsHexDigitChar(c)) return TypeDigit(HexDigitValue(c));
  if (c == CHAR_TAB || c == CHAR_CARRIAGE_RETURN || c == CHAR_LINEFEED || (c >= u' ' && c <= 0x7F)) return {};
  return footer_.SetStatusText(kUnknownCommand);
}

void HexEditor::HandlePointer(const EFI_SIMPLE_POINTER_STATE& state) {
  if (const EFI_SIMPLE_POINTER_MODE* mode = console_.Pointer()->Mode; mode != nullptr) {
    mouse_.Follow(state, *mode, console_.Columns(), console_.Rows(),
                  {kFirstTextRow, console_.Rows() - 1, kFirstByteColumn, kLastByteColumn});
  }
  const HexSelection before = selection_;
  const size_t size = document_.GetHexBufferSize();
  if (!state.LeftButton) {
    // A drag that ends fixes the selection; one that ended before its start has no end.
    if (drag_.down && drag_.dragged && size == 0) selection_ = {};
    drag_.down = false;
    MarkSelectionChange(before);
    return;
  }
  const size_t old_position = Offset() + 1;
  const size_t row = std::min(rows_.first + mouse_.row - kFirstTextRow, document_.LineCount());
  const PointerByte byte = ByteUnderPointer(mouse_.column);
  const size_t count = document_.CountOf(row);
  if (byte.byte_column > count) {
    MoveHexCursorTo(row, count + 1, true);
  } else {
    MoveHexCursorTo(row, byte.byte_column, byte.high);
  }
  mouse_.row = rows_.display;
  mouse_.column = ByteScreenColumn(column_) + (high_ ? 0 : 1);
  const size_t position = Offset() + 1;
  if (!drag_.down) {
    drag_ = {.down = true, .dragged = false, .position = position};
    return;
  }
  if (position == old_position && !drag_.dragged) return;
  if (!drag_.dragged) {
    drag_.dragged = true;
    selection_ = {.start = size == 0 ? 0 : std::min(drag_.position, size), .end = 0};
  }
  // The end follows the cursor, within the bytes, and is not set while it lies before the start.
  selection_.end = position >= selection_.start && selection_.start != 0 ? std::min(position, size) : 0;
  MarkSelectionChange(before);
}

Result<void> HexEditor::TypeDigit(uint8_t digit) {
  constexpr size_t kDigitBits = 4;
  modified_ = true;
  MarkLinesToDraw(Row(), Row());
  if (column_ > RowCount()) {
    TRY(document_.Insert(document_.GetHexBufferSize(), BytesOf(digit)));
    // A full line adds the empty one after it.
    if (RowCount() == kBytesPerLine) redraw_lines_ = true;
    MoveHexCursorTo(Row(), column_, false);
    return {};
  }
  const size_t offset = Offset();
  document_.Set(offset, static_cast<uint8_t>(document_.At(offset) << kDigitBits | digit));
  if (high_) {
    MoveHexCursorTo(Row(), column_, false);
  } else if (column_ == kBytesPerLine) {
    MoveHexCursorTo(Row() + 1, 1, true);
  } else {
    MoveHexCursorTo(Row(), column_ + 1, true);
  }
  return {};
}

Result<void> HexEditor::DeleteHexRange(size_t offset, size_t count, Buffer* removed) {
  const size_t cursor = Offset();
  Buffer bytes = TRY(document_.Remove(offset, count));
  if (removed != nullptr) *removed = std::move(bytes);
  if (cursor >= offset + count) {
    MoveToOffset(cursor - count);
  } else if (cursor >= offset) {
    MoveToOffset(offset);
  }
  modified_ = true;
  redraw_lines_ = true;
  return {};
}

// The menu.

Result<Choice> HexEditor::AskToSaveChanges() {
  if (!modified_) return Choice::kNo;
  const Choice choice = TRY(prompt_.AskChoice(kBufferModifiedSave, kYesNoCancel));
  if (choice == Choice::kYes) {
    TRY(WriteBackSource(kind_ == SourceKind::kFile ? TRY(file_.name.Clone()) : String()));
    DrawTitle();
  }
  return choice;
}

Result<void> HexEditor::HexMenuGoToOffset() {
  std::optional<String> answer;
  while (!answer || answer->empty()) {
    answer = TRY(prompt_.RunPrompt(kGoToOffset, kOffsetAnswer));
    if (!answer) return {};
  }
  const Result<uint64_t> offset = TextToUint64(*answer, kHexadecimal);
  if (!offset || *offset >= document_.GetHexBufferSize()) return footer_.SetStatusText(kInvalidOffset);
  MoveToOffset(*offset);
  redraw_lines_ = true;
  return {};
}

Result<void> HexEditor::HexMenuSaveBuffer() {
  if (kind_ != SourceKind::kFile) {
    if (!modified_) return {};
    if (TRY(prompt_.AskChoice(kDangerousSave, kYesNoCancel)) != Choice::kYes) return {};
    if (const Result<void> written = WriteBackSource({}); !written) {
      if (written.error() == EFI_OUT_OF_RESOURCES) return written;
      if (written.error() != EFI_BAD_BUFFER_SIZE) TRY(footer_.SetStatusText(kProblemsWriting));
      return written;
    }
    return {};
  }
  const std::optional<String> answer = TRY(prompt_.RunPrompt(TRY(SavePrompt(file_.name)), kFileNameAnswer));
  if (!answer) return {};
  const String name = answer->empty() ? TRY(file_.name.Clone()) : TRY(answer->Clone());
  if (!IsValidEditorFileName(name)) return footer_.SetStatusText(kInvalidFileName);
  if (SameFileName(name, file_.name)) {
    if (file_.read_only) return footer_.SetStatusText(kAccessDenied);
  } else if (const Result<std::optional<bool>> existing = ReadOnlyFileAt(name); existing && *existing) {
    if (**existing) return footer_.SetStatusText(kAccessDenied);
    if (TRY(prompt_.AskChoice(kFileExistsOverwrite, kYesNoCancel)) != Choice::kYes) return {};
  }
  modified_ = true;
  if (const Result<void> written = WriteBackSource(name); !written) {
    return written.error() == EFI_OUT_OF_RESOURCES ? written : Result<void>(EFI_LOAD_ERROR);
  }
  return {};
}

Result<void> HexEditor::HexMenuExit() {
  if (!modified_) {
    quitting_ = true;
    return {};
  }
  const Choice choice = TRY(prompt_.AskChoice(kBufferModifiedSave, kYesNoCancel));
  if (choice == Choice::kNo) quitting_ = true;
  if (choice == Choice::kYes) {
    TRY(WriteBackSource(kind_ == SourceKind::kFile ? TRY(file_.name.Clone()) : String()));
    quitting_ = true;
  }
  return {};
}

Result<void> HexEditor::HexMenuSelectStart() {
  const size_t position = Offset() + 1;
  if (Offset() >= document_.GetHexBufferSize() || (selection_.end != 0 && position > selection_.end)) {
    TRY(footer_.SetStatusText(kInvalidBlockStart));
    return EFI_LOAD_ERROR;
  }
  selection_.start = position;
  redraw_lines_ = true;
  return {};
}

Result<void> HexEditor::HexMenuSelectEnd() {
  const size_t position = Offset() + 1;
  if (Offset() >= document_.GetHexBufferSize()) {
    TRY(footer_.SetStatusText(kInvalidBlockEnd));
    return EFI_LOAD_ERROR;
  }
  if (position < selection_.start) return footer_.SetStatusText(kInvalidBlockEnd);
  selection_.end = position;
  redraw_lines_ = true;
  return {};
}

Result<void> HexEditor::HexMenuCut() {
  // Bytes removed since the selection was made may have left it past the end.
  if (!selection_.IsSet() || selection_.end > document_.GetHexBufferSize())
    return footer_.SetStatusText(kNoBlockSelected);
  Buffer removed;
  TRY(DeleteHexRange(selection_.start - 1, selection_.end - selection_.start + 1, &removed));
  clipboard_ = std::move(removed);
  selection_ = {};
  return {};
}

Result<void> HexEditor::HexMenuPaste() {
  if (clipboard_.empty()) return footer_.SetStatusText(kNothingToPaste);
  const size_t offset = Offset();
  TRY(document_.Insert(offset, clipboard_));
  MoveToOffset(offset);
  modified_ = true;
  redraw_lines_ = true;
  return {};
}

Result<void> HexEditor::HexMenuOpenFile() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  std::optional<String> name;
  while (!name || name->empty()) {
    name = TRY(prompt_.RunPrompt(kFileNameToOpen, kFileNameAnswer));
    if (!name) return ReloadHexSource();
  }
  if (!IsValidEditorFileName(*name)) {
    TRY(ReloadHexSource());
    return footer_.SetStatusText(kInvalidFileName);
  }
  if (const Result<void> read = ReadFileSource(*name, false); !read) {
    if (read.error() == EFI_OUT_OF_RESOURCES) return read;
    Ignore(ReloadHexSource());
    return EFI_LOAD_ERROR;
  }
  return {};
}

Result<void> HexEditor::HexMenuOpenDisk() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  std::optional<String> device;
  while (!device || device->empty()) {
    device = TRY(prompt_.RunPrompt(kBlockDeviceToOpen, kFileNameAnswer));
    if (!device) return {};
  }
  Result<uint64_t> first = EFI_INVALID_PARAMETER;
  while (!first) {
    const std::optional<String> answer = TRY(prompt_.RunPrompt(kFirstBlock, kFirstBlockAnswer));
    if (!answer) return {};
    first = TextToUint64(*answer, kHexadecimal);
  }
  Result<uint64_t> blocks = EFI_INVALID_PARAMETER;
  while (!blocks || *blocks == 0) {
    const std::optional<String> answer = TRY(prompt_.RunPrompt(kNumberOfBlocks, kOffsetAnswer));
    if (!answer) return {};
    blocks = TextToUint64(*answer, kHexadecimal);
  }
  if (const Result<void> read = ReadDiskSource(*device, *first, *blocks, false); !read) {
    if (read.error() == EFI_OUT_OF_RESOURCES) return read;
    Ignore(ReloadHexSource());
    return EFI_NOT_FOUND;
  }
  return {};
}

Result<void> HexEditor::HexMenuOpenMemory() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  Result<uint64_t> address = EFI_INVALID_PARAMETER;
  while (!address) {
    const std::optional<String> answer = TRY(prompt_.RunPrompt(kStartingOffset, kOffsetAnswer));
    if (!answer) return {};
    address = TextToUint64(*answer, kHexadecimal);
  }
  Result<uint64_t> size = EFI_INVALID_PARAMETER;
  while (!size || *size == 0) {
    const std::optional<String> answer = TRY(prompt_.RunPrompt(kBufferSize, kOffsetAnswer));
    if (!answer) return {};
    size = TextToUint64(*answer, kHexadecimal);
  }
  if (*address + *size - 1 >= kMemoryLimit) {
    TRY(footer_.SetStatusText(kInvalidParameter));
    return EFI_LOAD_ERROR;
  }
  if (const Result<void> read = ReadMemorySource(*address, *size, false); !read) {
    if (read.error() == EFI_OUT_OF_RESOURCES) return read;
    TRY(footer_.SetStatusText(kReadDeviceError));
    Ignore(ReloadHexSource());
    return EFI_NOT_FOUND;
  }
  return {};
}

Result<void> HexEditor::ShowHexEditHelp() {
  ShowHelp(console_, kHelpRows);
  redraw_everything_ = true;
  return {};
}

// Drawing.

void HexEditor::SnapshotHexEditorState() {
  before_.rows = rows_;
  before_.kind = kind_;
  before_.modified = modified_;
  before_.loads = loads_;
}

void HexEditor::DrawTitle() {
  EditorHeaderLine::Title title{.modified = modified_};
  switch (kind_) {
    case SourceKind::kFile:
      title.name = file_.name;
      title.kind = BufferKind::kHexFile;
      break;
    case SourceKind::kDisk:
      title.name = disk_.device;
      title.kind = BufferKind::kDisk;
      title.offset = disk_.first;
      title.size = disk_.blocks;
      break;
    case SourceKind::kMemory:
      title.kind = BufferKind::kMemory;
      title.offset = memory_.address;
      title.size = memory_.size;
      break;
    default: break;
  }
  header_.RefreshHeaderLine(title);
}

Result<void> HexEditor::RefreshHexEditScreen() {
  // Blocks and memory keep their size; say so once while it differs.
  if ((kind_ == SourceKind::kDisk || kind_ == SourceKind::kMemory) && kind_ == before_.kind) {
    if (document_.GetHexBufferSize() != SourceSize()) {
      if (!length_warned_) TRY(footer_.SetStatusText(kLengthChanged));
      length_warned_ = true;
    } else {
      length_warned_ = false;
    }
  }
  if (redraw_everything_ || kind_ != before_.kind || modified_ != before_.modified || loads_ != before_.loads) {
    DrawTitle();
  }
  footer_.RefreshFooterLine(0, 0, false, true);
  RefreshHexArea();
  redraw_everything_ = false;
  return {};
}

void HexEditor::DrawHexLine(size_t screen_row) const {
  const size_t normal = console_.NormalAttribute() & 0x7F;
  const size_t inverted = InvertedAttribute(normal) & 0x7F;
  const size_t line = rows_.first + screen_row - kFirstTextRow;
  console_.ClearScreenRow(screen_row, normal);
  if (line > document_.LineCount()) return;
  const Bytes bytes = document_.LineBytes(line);
  const Result<String> text = FormatHexLine((line - 1) * kBytesPerLine, bytes);
  if (!text) return;
  console_.Put(screen_row, 1, text->View(), normal);
  if (!selection_.IsSet()) return;
  for (size_t byte = 1; byte <= bytes.size(); ++byte) {
    const size_t column = ByteScreenColumn(byte);
    if (!selection_.IsInSelection(line, column)) continue;
    // The blank after the last selected byte of the line stays normal.
    const bool next_selected = byte < bytes.size() && selection_.IsInSelection(line, ByteScreenColumn(byte + 1));
    console_.Put(screen_row, column, text->View().substr(column - 1, next_selected ? 3 : 2), inverted);
  }
  Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
}

void HexEditor::RefreshHexArea() {
  console_.ShowCursor(false);
  if (redraw_lines_ || redraw_everything_ || rows_.first != before_.rows.first) {
    for (size_t row = kFirstTextRow; row < console_.Rows(); ++row) DrawHexLine(row);
    shown_mouse_.reset();
  } else if (changed_first_ != 0) {
    const size_t last_shown = rows_.first + console_.Rows() - 1 - kFirstTextRow;
    for (size_t line = std::max(changed_first_, rows_.first); line <= std::min(changed_last_, last_shown); ++line) {
      DrawHexLine(line - rows_.first + kFirstTextRow);
      if (shown_mouse_ && shown_mouse_->row == line - rows_.first + kFirstTextRow) shown_mouse_.reset();
    }
  }
  redraw_lines_ = false;
  changed_first_ = 0;
  changed_last_ = 0;
  DrawMousePointer();
  PlaceHexCursor();
}

void HexEditor::MarkLinesToDraw(size_t first, size_t last) {
  changed_first_ = changed_first_ == 0 ? first : std::min(changed_first_, first);
  changed_last_ = std::max(changed_last_, last);
}

// Only the lines between the old and the new ends of the selection change.
void HexEditor::MarkSelectionChange(const HexSelection& before) {
  if (before.start == selection_.start && before.end == selection_.end) return;
  size_t first = SIZE_MAX;
  size_t last = 0;
  for (const size_t position : {before.start, before.end, selection_.start, selection_.end}) {
    if (position == 0) continue;
    const size_t line = (position - 1) / kBytesPerLine + 1;
    first = std::min(first, line);
    last = std::max(last, line);
  }
  if (last != 0) MarkLinesToDraw(first, last);
}

// The digit under the pointer, in the colours that it has, or exchanged where the pointer is.
void HexEditor::DrawHexCell(const MousePosition& place, bool pointer) const {
  const size_t normal = console_.NormalAttribute() & 0x7F;
  const size_t inverted = InvertedAttribute(normal) & 0x7F;
  const size_t line = rows_.first + place.row - kFirstTextRow;
  CHAR16 c = u' ';
  if (line <= document_.LineCount()) {
    if (const Result<String> text = FormatHexLine((line - 1) * kBytesPerLine, document_.LineBytes(line)); text) {
      c = text->View()[place.column - 1];
    }
  }
  const ByteUnderColumn byte = ColumnToByteIndex(place.column);
  const bool selected = byte.byte_column != 0 && byte.byte_column <= document_.CountOf(line) &&
                        selection_.IsInSelection(line, place.column);
  console_.Put(place.row, place.column, Text(&c, 1), selected != pointer ? inverted : normal);
}

void HexEditor::DrawMousePointer() {
  if (console_.Pointer() == nullptr) return;
  if (shown_mouse_) DrawHexCell(*shown_mouse_, false);
  DrawHexCell(mouse_, true);
  Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
  shown_mouse_ = mouse_;
}

void HexEditor::PlaceHexCursor() const {
  console_.PlaceCursor(rows_.display, ByteScreenColumn(column_) + (high_ ? 0 : 1));
  console_.ShowCursor(true);
}

// The command.

constexpr CommandFlagEntry kFlags[] = {{u"-f"}, {u"-d"}, {u"-m"}};

struct SourceChoice {
  SourceKind kind = SourceKind::kFile;
  String name;
  uint64_t first = 0;
  uint64_t count = 0;
};

Result<SourceChoice> ChooseSource(const Invocation& call) {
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
  SourceChoice choice;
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
  const SourceChoice source = TRY(ChooseSource(call));
  const BreakKeysSuspended ordinary_keys;
  Result<void> outcome;
  String status;
  HexEditor::Phase phase;
  {
    HexEditor editor;
    outcome = editor.Start();
    phase = editor.Started();
    if (outcome) {
      switch (source.kind) {
        case SourceKind::kDisk: outcome = editor.ReadDiskSource(source.name, source.first, source.count, false); break;
        case SourceKind::kMemory: outcome = editor.ReadMemorySource(source.first, source.count, false); break;
        default: outcome = editor.ReadFileSource(source.name, false); break;
      }
    }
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
