// hexedit: the full-screen editor of the bytes of a file, of blocks of a disk, or of memory.
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/commands/debug/editors/commands.h"
#include "shell/commands/debug/editors/frame.h"
#include "shell/commands/debug/editors/hex_document.h"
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

struct FileSource {
  String name;
  bool read_only = false;
};

struct DiskSource {
  String device;
  uint64_t first = 0;
  uint64_t blocks = 0;
  uint32_t block_size = 0;
};

struct MemorySource {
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
  HexEditor() : bars_(console_, u"UEFI HEXEDIT") {}

  enum class Phase : uint8_t { kConsole, kRunning };
  Phase Started() const { return phase_; }

  Result<void> Start();
  Result<void> Run();

  Result<void> ReadFileSource(Text name, bool keep_status);
  Result<void> ReadDiskSource(Text device, uint64_t first, uint64_t blocks, bool keep_status);
  Result<void> ReadMemorySource(uint64_t address, uint64_t size, bool keep_status);

  // For the loop and the key tables.
  EditorConsole& Console() { return console_; }
  EditorBars& Bars() { return bars_; }
  bool Quitting() const { return quitting_; }
  void Snapshot();
  Result<void> HandleKey(const EFI_INPUT_KEY& key);
  Result<void> Refresh();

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
  Result<void> Help();

 private:
  size_t Row() const { return rows_.file; }
  // 0-based, of the byte under the cursor (or after the last).
  size_t Offset() const { return (Row() - 1) * kBytesPerLine + column_ - 1; }
  size_t RowCount() const { return document_.CountOf(Row()); }

  void MoveTo(size_t row, size_t column, bool high);
  void MoveToOffset(size_t offset) { MoveTo(offset / kBytesPerLine + 1, offset % kBytesPerLine + 1, true); }
  void TakeBytes(Buffer bytes, SourceKind kind, bool keep_status);
  Result<void> TypeDigit(uint8_t digit);
  Result<void> DeleteHexRange(size_t offset, size_t count, Buffer* removed);
  Result<void> ReloadSource();
  Result<void> WriteBackSource(Text name);
  Result<Choice> AskToSaveChanges();
  uint64_t SourceSize() const;

  void DrawTitle();
  void DrawLine(size_t screen_row) const;
  void DrawArea();

  EditorConsole console_;
  EditorBars bars_;
  EFI_CPU_IO2_PROTOCOL* cpu_io_ = nullptr;
  Phase phase_ = Phase::kConsole;
  HexDocument document_;
  SourceKind kind_ = SourceKind::kNone;
  FileSource file_;
  DiskSource disk_;
  MemorySource memory_;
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
  size_t changed_line_ = 0;  // The one line to draw again, if any.
  size_t loads_ = 0;         // Of sources, which change the title.
  struct {
    RowWindow rows;
    SourceKind kind;
    bool modified;
    size_t loads;
  } before_{};
};

constexpr KeyMenu<HexEditor>::Handler kFunctionKeys[] = {
    &HexEditor::HexMenuGoToOffset,  &HexEditor::HexMenuSaveBuffer, &HexEditor::HexMenuExit,
    &HexEditor::HexMenuSelectStart, &HexEditor::HexMenuSelectEnd,  &HexEditor::HexMenuCut,
    &HexEditor::HexMenuPaste,       &HexEditor::HexMenuOpenFile,   &HexEditor::HexMenuOpenDisk,
    &HexEditor::HexMenuOpenMemory,
};

constexpr KeyMenu<HexEditor> kMenu = [] {
  KeyMenu<HexEditor> menu{.function_keys = kFunctionKeys, .control_keys = {}};
  const auto bind = [&](char letter, KeyMenu<HexEditor>::Handler handler) {
    menu.control_keys[letter - '@'] = handler;
  };
  bind('D', &HexEditor::HexMenuSelectEnd);
  bind('E', &HexEditor::Help);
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

Result<void> HexEditor::Start() {
  TRY(console_.Start());
  cpu_io_ = TRY(LocateProtocol<EFI_CPU_IO2_PROTOCOL>());
  phase_ = Phase::kRunning;
  console_.Clear();
  return {};
}

Result<void> HexEditor::Run() {
  TRY(Refresh());
  return RunEditorLoop(*this, kMenu);
}

// The sources.

void HexEditor::TakeBytes(Buffer bytes, SourceKind kind, bool keep_status) {
  document_ = HexDocument(std::move(bytes));
  kind_ = kind;
  ++loads_;
  rows_ = {};
  column_ = 1;
  high_ = true;
  modified_ = false;
  length_warned_ = false;
  if (!keep_status) {
    Ignore(bars_.SetStatus(kLinesRead, document_.LineCount()));
    selection_ = {};
  }
  redraw_lines_ = true;
}

Result<void> HexEditor::ReadFileSource(Text name, bool keep_status) {
  FileResult<LoadedFile> loaded = LoadEditorFile(name);
  if (!loaded) {
    if (loaded.error().problem == FileProblem::kNoMemory) return EFI_OUT_OF_RESOURCES;
    TRY(bars_.SetStatus(kReadErrorOnFile, name, loaded.error().status));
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
    TRY(bars_.SetStatus(kCannotFindDevice));
    return EFI_INVALID_PARAMETER;
  }
  const Result<OpenedDisk> disk = editors::OpenDisk(device);
  if (!disk) {
    TRY(bars_.SetStatus(kReadDiskFailed));
    return disk.error();
  }
  // Neither the range nor its size may wrap.
  const bool fits =
      first <= disk->last_block && blocks <= disk->last_block + 1 - first && blocks <= SIZE_MAX / disk->block_size;
  if (!fits) {
    TRY(bars_.SetStatus(kInvalidOffsetSize));
    return EFI_LOAD_ERROR;
  }
  const size_t size = blocks * disk->block_size;
  Result<AlignedBlocks> buffer = AlignedBlocks::Make(size, disk->io_align);
  if (!buffer) {
    TRY(bars_.SetStatus(kReadDiskFailed));
    return EFI_OUT_OF_RESOURCES;
  }
  if (disk->io->ReadBlocks(disk->io, disk->io->Media->MediaId, first, size, buffer->View().data()) != EFI_SUCCESS) {
    TRY(bars_.SetStatus(kReadDiskFailed));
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
  Result<Buffer> bytes = size <= SIZE_MAX ? Buffer::OfSize(size) : Result<Buffer>(EFI_OUT_OF_RESOURCES);
  if (!bytes) {
    TRY(bars_.SetStatus(kReadMemoryFailed));
    return EFI_OUT_OF_RESOURCES;
  }
  if (cpu_io_->Mem.Read(cpu_io_, EfiCpuIoWidthUint8, address, size, bytes->data()) != EFI_SUCCESS) {
    TRY(bars_.SetStatus(kMemoryNotAccessible));
    return EFI_LOAD_ERROR;
  }
  memory_ = {address, size};
  TakeBytes(std::move(*bytes), SourceKind::kMemory, keep_status);
  return {};
}

Result<void> HexEditor::ReloadSource() {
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
    if (document_.Size() != SourceSize()) {
      TRY(bars_.SetStatus(kLengthChanged));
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
      AlignedBlocks buffer = TRY(AlignedBlocks::Make(document_.Size(), disk.io_align));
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
      TRY(bars_.SetStatus(kReadOnlyNotSaved));
      return EFI_ACCESS_DENIED;
    }
  }
  TRY(SaveEditorFile(bars_, name, document_.View()));
  modified_ = false;
  TRY(bars_.SetStatus(kLinesWritten, document_.LineCount()));
  if (!same) TRY(file_.name.Assign(name));
  file_.read_only = false;
  ++loads_;
  return {};
}

// The cursor and the keys.

void HexEditor::MoveTo(size_t row, size_t column, bool high) {
  rows_.MoveTo(row, console_.Rows());
  column_ = column;
  high_ = high;
}

Result<void> HexEditor::HandleKey(const EFI_INPUT_KEY& key) {
  const size_t page = console_.Rows() - 2;
  const size_t count = RowCount();
  const size_t last = document_.LineCount();
  switch (key.ScanCode) {
    case SCAN_NULL: break;
    case SCAN_UP:
      if (Row() > 1) MoveTo(Row() - 1, column_, high_);
      return {};
    case SCAN_DOWN:
      if (Row() < last) {
        const size_t next = document_.CountOf(Row() + 1);
        if (next < column_) {
          MoveTo(Row() + 1, next + 1, true);
        } else {
          MoveTo(Row() + 1, column_, high_);
        }
      }
      return {};
    case SCAN_RIGHT:
      if (column_ > count) return {};
      if (column_ == kBytesPerLine) {
        if (Row() < last) MoveTo(Row() + 1, 1, true);
      } else {
        MoveTo(Row(), column_ + 1, true);
      }
      return {};
    case SCAN_LEFT:
      if (column_ > 1) {
        MoveTo(Row(), column_ - 1, true);
      } else if (Row() > 1) {
        MoveTo(Row() - 1, kBytesPerLine, true);
      }
      return {};
    case SCAN_HOME: MoveTo(Row(), 1, true); return {};
    case SCAN_END:
      if (count == kBytesPerLine) {
        MoveTo(Row(), kBytesPerLine, false);
      } else {
        MoveTo(Row(), count + 1, true);
      }
      return {};
    case SCAN_PAGE_UP:
    case SCAN_PAGE_DOWN: {
      const size_t row =
          key.ScanCode == SCAN_PAGE_UP ? Row() - std::min(page, Row() - 1) : std::min(Row() + page, last);
      const size_t target = document_.CountOf(row);
      if (target < column_) {
        MoveTo(row, target + 1, true);
      } else {
        MoveTo(row, column_, high_);
      }
      return {};
    }
    case SCAN_DELETE:
      if (Offset() >= document_.Size()) return {};
      return DeleteHexRange(Offset(), 1, nullptr);
    default: return bars_.SetStatus(kUnknownCommand);
  }
  const CHAR16 c = key.UnicodeChar;
  if (c == CHAR_BACKSPACE) {
    if (Offset() == 0) return {};
    return DeleteHexRange(Offset() - 1, 1, nullptr);
  }
  if (IsHexDigitChar(c)) return TypeDigit(HexDigitValue(c));
  if (c == CHAR_TAB || c == CHAR_CARRIAGE_RETURN || c == CHAR_LINEFEED || (c >= u' ' && c <= 0x7F)) return {};
  return bars_.SetStatus(kUnknownCommand);
}

Result<void> HexEditor::TypeDigit(uint8_t digit) {
  constexpr size_t kDigitBits = 4;
  modified_ = true;
  changed_line_ = Row();
  if (column_ > RowCount()) {
    TRY(document_.Insert(document_.Size(), BytesOf(digit)));
    // A full line adds the empty one after it.
    if (RowCount() == kBytesPerLine) redraw_lines_ = true;
    MoveTo(Row(), column_, false);
    return {};
  }
  const size_t offset = Offset();
  document_.Set(offset, static_cast<uint8_t>(document_.At(offset) << kDigitBits | digit));
  if (high_) {
    MoveTo(Row(), column_, false);
  } else if (column_ == kBytesPerLine) {
    MoveTo(Row() + 1, 1, true);
  } else {
    MoveTo(Row(), column_ + 1, true);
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
  const Choice choice = TRY(bars_.AskChoice(kBufferModifiedSave, kYesNoCancel));
  if (choice == Choice::kYes) {
    TRY(WriteBackSource(kind_ == SourceKind::kFile ? TRY(file_.name.Clone()) : String()));
    DrawTitle();
  }
  return choice;
}

Result<void> HexEditor::HexMenuGoToOffset() {
  std::optional<String> answer;
  while (!answer || answer->empty()) {
    answer = TRY(bars_.Ask(kGoToOffset, kOffsetAnswer));
    if (!answer) return {};
  }
  const Result<uint64_t> offset = TextToUint64(*answer, kHexadecimal);
  if (!offset || *offset >= document_.Size()) return bars_.SetStatus(kInvalidOffset);
  MoveToOffset(*offset);
  redraw_lines_ = true;
  return {};
}

Result<void> HexEditor::HexMenuSaveBuffer() {
  if (kind_ != SourceKind::kFile) {
    if (!modified_) return {};
    if (TRY(bars_.AskChoice(kDangerousSave, kYesNoCancel)) != Choice::kYes) return {};
    if (const Result<void> written = WriteBackSource({}); !written) {
      if (written.error() == EFI_OUT_OF_RESOURCES) return written;
      if (written.error() != EFI_BAD_BUFFER_SIZE) TRY(bars_.SetStatus(kProblemsWriting));
      return written;
    }
    return {};
  }
  const std::optional<String> answer = TRY(bars_.Ask(TRY(SavePrompt(file_.name)), kFileNameAnswer));
  if (!answer) return {};
  const String name = answer->empty() ? TRY(file_.name.Clone()) : TRY(answer->Clone());
  if (!IsValidEditorFileName(name)) return bars_.SetStatus(kInvalidFileName);
  if (SameFileName(name, file_.name)) {
    if (file_.read_only) return bars_.SetStatus(kAccessDenied);
  } else if (const Result<std::optional<bool>> existing = ReadOnlyFileAt(name); existing && *existing) {
    if (**existing) return bars_.SetStatus(kAccessDenied);
    if (TRY(bars_.AskChoice(kFileExistsOverwrite, kYesNoCancel)) != Choice::kYes) return {};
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
  const Choice choice = TRY(bars_.AskChoice(kBufferModifiedSave, kYesNoCancel));
  if (choice == Choice::kNo) quitting_ = true;
  if (choice == Choice::kYes) {
    TRY(WriteBackSource(kind_ == SourceKind::kFile ? TRY(file_.name.Clone()) : String()));
    quitting_ = true;
  }
  return {};
}

Result<void> HexEditor::HexMenuSelectStart() {
  const size_t position = Offset() + 1;
  if (Offset() >= document_.Size() || (selection_.end != 0 && position > selection_.end)) {
    TRY(bars_.SetStatus(kInvalidBlockStart));
    return EFI_LOAD_ERROR;
  }
  selection_.start = position;
  redraw_lines_ = true;
  return {};
}

Result<void> HexEditor::HexMenuSelectEnd() {
  const size_t position = Offset() + 1;
  if (Offset() >= document_.Size()) {
    TRY(bars_.SetStatus(kInvalidBlockEnd));
    return EFI_LOAD_ERROR;
  }
  if (position < selection_.start) return bars_.SetStatus(kInvalidBlockEnd);
  selection_.end = position;
  redraw_lines_ = true;
  return {};
}

Result<void> HexEditor::HexMenuCut() {
  // Bytes removed since the selection was made may have left it past the end.
  if (!selection_.IsSet() || selection_.end > document_.Size()) return bars_.SetStatus(kNoBlockSelected);
  Buffer removed;
  TRY(DeleteHexRange(selection_.start - 1, selection_.end - selection_.start + 1, &removed));
  clipboard_ = std::move(removed);
  selection_ = {};
  return {};
}

Result<void> HexEditor::HexMenuPaste() {
  if (clipboard_.empty()) return bars_.SetStatus(kNothingToPaste);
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
    name = TRY(bars_.Ask(kFileNameToOpen, kFileNameAnswer));
    if (!name) return ReloadSource();
  }
  if (!IsValidEditorFileName(*name)) {
    TRY(ReloadSource());
    return bars_.SetStatus(kInvalidFileName);
  }
  if (const Result<void> read = ReadFileSource(*name, false); !read) {
    if (read.error() == EFI_OUT_OF_RESOURCES) return read;
    Ignore(ReloadSource());
    return EFI_LOAD_ERROR;
  }
  return {};
}

Result<void> HexEditor::HexMenuOpenDisk() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  std::optional<String> device;
  while (!device || device->empty()) {
    device = TRY(bars_.Ask(kBlockDeviceToOpen, kFileNameAnswer));
    if (!device) return {};
  }
  Result<uint64_t> first = EFI_INVALID_PARAMETER;
  while (!first) {
    const std::optional<String> answer = TRY(bars_.Ask(kFirstBlock, kFirstBlockAnswer));
    if (!answer) return {};
    first = TextToUint64(*answer, kHexadecimal);
  }
  Result<uint64_t> blocks = EFI_INVALID_PARAMETER;
  while (!blocks || *blocks == 0) {
    const std::optional<String> answer = TRY(bars_.Ask(kNumberOfBlocks, kOffsetAnswer));
    if (!answer) return {};
    blocks = TextToUint64(*answer, kHexadecimal);
  }
  if (const Result<void> read = ReadDiskSource(*device, *first, *blocks, false); !read) {
    if (read.error() == EFI_OUT_OF_RESOURCES) return read;
    Ignore(ReloadSource());
    return EFI_NOT_FOUND;
  }
  return {};
}

Result<void> HexEditor::HexMenuOpenMemory() {
  if (TRY(AskToSaveChanges()) == Choice::kCancel) return {};
  Result<uint64_t> address = EFI_INVALID_PARAMETER;
  while (!address) {
    const std::optional<String> answer = TRY(bars_.Ask(kStartingOffset, kOffsetAnswer));
    if (!answer) return {};
    address = TextToUint64(*answer, kHexadecimal);
  }
  Result<uint64_t> size = EFI_INVALID_PARAMETER;
  while (!size || *size == 0) {
    const std::optional<String> answer = TRY(bars_.Ask(kBufferSize, kOffsetAnswer));
    if (!answer) return {};
    size = TextToUint64(*answer, kHexadecimal);
  }
  if (*address + *size - 1 >= kMemoryLimit) {
    TRY(bars_.SetStatus(kInvalidParameter));
    return EFI_LOAD_ERROR;
  }
  if (const Result<void> read = ReadMemorySource(*address, *size, false); !read) {
    if (read.error() == EFI_OUT_OF_RESOURCES) return read;
    TRY(bars_.SetStatus(kReadDeviceError));
    Ignore(ReloadSource());
    return EFI_NOT_FOUND;
  }
  return {};
}

Result<void> HexEditor::Help() {
  ShowHelp(console_, kHelpRows);
  redraw_everything_ = true;
  return {};
}

// Drawing.

void HexEditor::Snapshot() {
  before_.rows = rows_;
  before_.kind = kind_;
  before_.modified = modified_;
  before_.loads = loads_;
}

void HexEditor::DrawTitle() {
  EditorBars::Title title{.modified = modified_};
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
  bars_.DrawTitle(title);
}

Result<void> HexEditor::Refresh() {
  // Blocks and memory keep their size; say so once while it differs.
  if ((kind_ == SourceKind::kDisk || kind_ == SourceKind::kMemory) && kind_ == before_.kind) {
    if (document_.Size() != SourceSize()) {
      if (!length_warned_) TRY(bars_.SetStatus(kLengthChanged));
      length_warned_ = true;
    } else {
      length_warned_ = false;
    }
  }
  if (redraw_everything_ || kind_ != before_.kind || modified_ != before_.modified || loads_ != before_.loads) {
    DrawTitle();
  }
  bars_.DrawStatus(0, 0, false, true);
  DrawArea();
  redraw_everything_ = false;
  return {};
}

void HexEditor::DrawLine(size_t screen_row) const {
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
    if (!selection_.Covers(line, column)) continue;
    // The blank after the last selected byte of the line stays normal.
    const bool next_selected = byte < bytes.size() && selection_.Covers(line, ByteScreenColumn(byte + 1));
    console_.Put(screen_row, column, text->View().substr(column - 1, next_selected ? 3 : 2), inverted);
  }
  Ignore(ConOut().SetAttribute(&ConOut(), console_.NormalAttribute()));
}

void HexEditor::DrawArea() {
  console_.ShowCursor(false);
  if (redraw_lines_ || redraw_everything_ || rows_.first != before_.rows.first) {
    for (size_t row = kFirstTextRow; row < console_.Rows(); ++row) DrawLine(row);
  } else if (changed_line_ >= rows_.first && changed_line_ - rows_.first + kFirstTextRow < console_.Rows()) {
    DrawLine(changed_line_ - rows_.first + kFirstTextRow);
  }
  redraw_lines_ = false;
  changed_line_ = 0;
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
    Ignore(status.Assign(editor.Bars().Status()));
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
