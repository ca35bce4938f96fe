// comp: compares two files byte by byte, and shows each stretch where they differ in both.
#include "base/text/string.h"
#include "shell/commands/debug/files/commands.h"
#include "shell/lib/collation.h"

namespace lumvo::shell::commands::debug::files {
namespace {

// Reads two files in step, a byte from each at a time, and prints a block from both wherever they
// begin to differ. The handler opens the files, reads the flags and hands two read-ahead buffers
// and two blocks to Comparison. Run fills the blocks and prints them when one is full or both
// files have ended; MoveOn then decides which bytes stay for the next difference. Both blocks
// begin at the same file position, so equal indexes can be compared. Finding a difference makes
// the command end with SHELL_NOT_EQUAL.
constexpr CommandFlagEntry kFlags[] = {{u"-n", CommandFlagKind::kValue}, {u"-s", CommandFlagKind::kValue}};
constexpr uint64_t kDefaultLimit = 10;
constexpr uint64_t kDefaultBlockSize = 4;
constexpr size_t kReadAheadSize = 0x20000;

// One read of the file for many bytes.
class ReadAheadBuffer {
 public:
  static Result<ReadAheadBuffer> Create(const File& file) {
    return ReadAheadBuffer(file, TRY(Buffer::ForOverwrite(kReadAheadSize)));
  }

  // Nothing once the file has ended.
  Result<std::optional<uint8_t>> ReadNextByte() {
    // Everything read has been handed out, so the buffer is filled again from its start. A read
    // that gives 0 bytes marks the end, and leaves both numbers 0 for later calls.
    if (position_ == filled_) {
      position_ = 0;
      filled_ = TRY(file_.Read(data_));
    }
    if (filled_ == 0) return std::optional<uint8_t>();
    return std::optional(data_[position_++]);
  }

 private:
  ReadAheadBuffer(const File& file, Buffer data) : file_(file), data_(std::move(data)) {}

  // Not owned: the file must outlive the buffer, as the handler's array does.
  const File& file_;
  Buffer data_;
  size_t position_ = 0;
  size_t filled_ = 0;
};

struct ComparedFile {
  String name;  // As found.
  File file;
  uint64_t size = 0;
};

Result<ComparedFile> OpenComparedFile(const Invocation& call, Text name) {
  Result<String> found = FindFileAlongPath(name);
  // Passed on without a message; the other failures are said here, with the name as the user typed
  // it.
  if (found.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  if (!found) return call.Fail(EFI_NOT_FOUND, kFileNotFound, name);
  Result<File> file = OpenFileByPath(*found);
  if (!file) return call.Fail(EFI_NOT_FOUND, kCannotOpenFile, name);
  const Result<uint64_t> size = FileSizeFromInfo(*file);
  if (!size) return call.Fail(EFI_DEVICE_ERROR, kReadFileError, name);
  return ComparedFile{std::move(*found), std::move(*file), *size};
}

// A positive number, or for -n also "all", which has no limit.
Result<uint64_t> ReadCountFlag(const Invocation& call, Text flag, uint64_t default_value, bool all_allowed) {
  if (!call.HasFlag(flag)) return default_value;
  const std::optional<TerminatedText> value = call.GetFlagValue(flag);
  if (!value) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, flag);
  if (all_allowed && EqualsNoCase(*value, u"all")) return UINT64_MAX;
  const std::optional<uint64_t> number = DecimalOrHexNumber(*value);
  // Zero is refused because a limit of 0 would end Run at once and look like equal files, and a
  // block of 0 bytes could hold nothing.
  if (!number || *number == 0) return call.Fail(EFI_INVALID_PARAMETER, kBadFlagValue, *value, flag);
  return *number;
}

// The state of the walk through both files, and the blocks of the difference that it is in.
class Comparison {
 public:
  Comparison(const Invocation& call, ComparedFile (&files)[2], Buffer (&blocks)[2])
      : call_(call), files_(files), blocks_(blocks) {}

  // Gives the number of differences shown.
  Result<uint64_t> Run(ReadAheadBuffer (&readers)[2], uint64_t limit);

 private:
  // Outside, the files agree. Inside, bytes are being collected into the blocks. kInsidePrevious
  // means that the difference ran on to the end of a block already shown, so its remaining bytes
  // are passed over until the files agree.
  enum class State : uint8_t { kOutside, kInside, kInsidePrevious };

  size_t BlockSize() const { return blocks_[0].size(); }
  void Store(size_t which, std::optional<uint8_t> byte) {
    // An ended file adds nothing, so its block stays shorter than the other one.
    if (byte && filled_[which] < BlockSize()) blocks_[which][filled_[which]++] = *byte;
  }
  void PrintDifferenceBlock(Text label, size_t which) const;
  void MoveOn();
  void Drop(size_t count);

  const Invocation& call_;
  ComparedFile (&files_)[2];
  Buffer (&blocks_)[2];
  size_t filled_[2] = {};
  uint64_t start_ = 0;  // Where the difference in the blocks begins; the first byte of a file is 1.
  State state_ = State::kOutside;
};

Result<uint64_t> Comparison::Run(ReadAheadBuffer (&readers)[2], uint64_t limit) {
  uint64_t shown = 0;
  uint64_t position = 0;
  while (shown < limit) {
    std::optional<uint8_t> bytes[2];
    for (size_t which = 0; which < 2; ++which) {
      Result<std::optional<uint8_t>> byte = readers[which].ReadNextByte();
      if (!byte) return call_.Fail(EFI_DEVICE_ERROR, kReadFileError, files_[which].name);
      bytes[which] = *byte;
    }
    // Raised before it is used, so that the first byte of a file has position 1.
    ++position;
    const bool both_ended = !bytes[0] && !bytes[1];
    // Bytes that are still in a block when both files end must be shown first, so the walk stops
    // only when both blocks are empty.
    if (both_ended && filled_[0] == 0 && filled_[1] == 0) break;
    // What the longer file still has belongs to the difference that was already shown.
    if (state_ == State::kInsidePrevious && (!bytes[0] || !bytes[1])) break;
    // An ended file differs from every byte.
    const bool equal = bytes[0] == bytes[1];
    switch (state_) {
      case State::kOutside:
        if (equal) break;
        start_ = position;
        state_ = State::kInside;
        [[fallthrough]];
      case State::kInside:
        // Equal bytes are stored too once a difference has begun, so a block shows a whole
        // stretch. With "abcdef", "abXdef" and blocks of 4, the difference starts at 3 and shows
        // "cdef" and "Xdef".
        Store(0, bytes[0]);
        Store(1, bytes[1]);
        break;
      case State::kInsidePrevious:
        if (equal) state_ = State::kOutside;
        break;
    }
    if (filled_[0] < BlockSize() && filled_[1] < BlockSize() && !both_ended) continue;

    ++shown;
    Print(kDifferenceNumber, shown);
    PrintDifferenceBlock(u"File1", 0);
    PrintDifferenceBlock(u"File2", 1);
    // One file had ended before this difference began, so there is nothing left to compare. MoveOn
    // also needs at least a byte in each block.
    if (filled_[0] == 0 || filled_[1] == 0) break;
    MoveOn();
  }
  return shown;
}

// After a block is shown, the walk goes on from its first byte after the first where the files agree again.
void Comparison::MoveOn() {
  const size_t shorter = std::min(filled_[0], filled_[1]);
  const size_t longer = std::max(filled_[0], filled_[1]);
  // An index that only the longer block has counts as a disagreement.
  const auto agree = [&](size_t index) { return index < shorter && blocks_[0][index] == blocks_[1][index]; };
  size_t agreement = 1;
  while (agreement < shorter && !agree(agreement)) ++agreement;
  if (agreement == shorter) {
    state_ = State::kInsidePrevious;
    Drop(agreement);
    return;
  }
  size_t disagreement = agreement;
  while (disagreement < longer && agree(disagreement)) ++disagreement;
  if (disagreement < longer) {
    // The kept bytes begin where the files agree again, not at the next differing byte. "abcd" and
    // "xbcy" shown at 3 leave "bcd" and "bcy" at 4, and Run fills the blocks up from there.
    start_ += agreement;
    state_ = State::kInside;
    Drop(agreement);
  } else {
    // Bytes that agree are no part of the next difference.
    state_ = State::kOutside;
    Drop(longer);
  }
}

void Comparison::Drop(size_t count) {
  for (size_t which = 0; which < 2; ++which) {
    // The blocks can hold different amounts, so each gives up no more than it has.
    const size_t dropped = std::min(count, filled_[which]);
    const MutableBytes block = blocks_[which];
    MemoryMove(block, block.subspan(dropped, filled_[which] - dropped));
    MemoryZero(block.subspan(filled_[which] - dropped));
    filled_[which] -= dropped;
  }
}

void Comparison::PrintDifferenceBlock(Text label, size_t which) const {
  const Bytes bytes = blocks_[which].View().first(filled_[which]);
  Print(kBlockStart, label, files_[which].name, start_);
  for (const uint8_t byte : bytes) Print(kBlockByte, byte);
  // The other block is full or both files have ended, so a short block means that its file ended
  // within it.
  if (bytes.size() < BlockSize()) Print(kBlockEnded);
  Print(kBlockTextStart);
  constexpr uint8_t kFirstShown = 0x20;
  constexpr uint8_t kLastShown = 0x7E;
  for (const uint8_t byte : bytes) {
    if (byte >= kFirstShown && byte <= kLastShown) {
      PrintData(kBlockCharacter, byte);
    } else {
      Print(kBlockDot);
    }
  }
  Print(kBlockTextEnd);
}

Result<void> CompCommandHandler(const Invocation& call) {
  // Both are opened before either result is tested, so two bad names give two messages.
  Result<ComparedFile> opened[2] = {OpenComparedFile(call, call.Arguments()[0]),
                                    OpenComparedFile(call, call.Arguments()[1])};
  for (const Result<ComparedFile>& file : opened) TRY(file.Status());
  ComparedFile files[2] = {std::move(*opened[0]), std::move(*opened[1])};

  const uint64_t limit = TRY(ReadCountFlag(call, u"-n", kDefaultLimit, true));
  // A block needs no more room than the larger file, but at least a byte.
  uint64_t block_size = TRY(ReadCountFlag(call, u"-s", kDefaultBlockSize, false));
  // Only a size given by the user is cut down: 1000 for files of 10 and 30 bytes becomes 30, and
  // two empty files give 1. The upper bound is at least 1, as std::clamp needs, because zero was
  // refused.
  if (call.HasFlag(u"-s")) block_size = std::clamp<uint64_t>(std::max(files[0].size, files[1].size), 1, block_size);

  Buffer blocks[2] = {TRY(Buffer::OfSize(block_size)), TRY(Buffer::OfSize(block_size))};
  ReadAheadBuffer readers[2] = {TRY(ReadAheadBuffer::Create(files[0].file)),
                                TRY(ReadAheadBuffer::Create(files[1].file))};
  Comparison comparison(call, files, blocks);
  if (TRY(comparison.Run(readers, limit)) == 0) {
    Print(kNoDifferences);
    return {};
  }
  Print(kDifferences);
  return Failure(SHELL_NOT_EQUAL);
}

}  // namespace

// Exactly two arguments are required, which is why the handler can index both without counting
// them.
constinit const Command kCompCommand{u"comp", CompCommandHandler, kCompManual, kFlags, Exactly(2)};

}  // namespace lumvo::shell::commands::debug::files
