// The console, NUL, variable, memory and ASCII files.
#include "shell/lib/special_files.h"

#include "shell/lib/environment.h"
#include "shell/lib/file_object.h"
#include "shell/lib/screen.h"
#include "shell/lib/text_file.h"

namespace lumvo::shell::inline lib {
namespace {

// Text ends at the byte count or at a terminator, whichever comes first.
Text WrittenText(size_t size, const void* buffer) {
  return BoundedText(static_cast<const CHAR16*>(buffer), size / sizeof(CHAR16));
}

Result<void> Show(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console, Text text) {
  constexpr size_t kPieceLength = 127;
  if (console == nullptr) return EFI_UNSUPPORTED;
  while (!text.empty()) {
    CHAR16 piece[kPieceLength + 1];
    const size_t length = text.copy(piece, kPieceLength);
    piece[length] = 0;
    TRY(console->OutputString(console, piece));
    text.remove_prefix(length);
  }
  return {};
}

class ConsoleOutput final : public FileObject {
  Result<void> Write(size_t& size, const void* buffer) override {
    return Show(SystemTable().ConOut, WithoutMark(WrittenText(size, buffer)));
  }
};

class ConsoleError final : public FileObject {
  Result<void> Write(size_t& size, const void* buffer) override {
    return Show(SystemTable().StdErr, WrittenText(size, buffer));
  }
};

class Sink final : public FileObject {
  Result<void> Read(size_t& size, void*) override {
    size = 0;
    return {};
  }
  Result<void> Write(size_t&, const void*) override { return {}; }
};

class VariableFile final : public FileObject {
 public:
  VariableFile(String name, Lifetime lifetime) : name_(std::move(name)), lifetime_(lifetime) {}

 private:
  Result<void> Read(size_t& size, void* buffer) override {
    String value = TRY(ReadStoredText(name_, kShellEnvironmentGuid)).text;
    TRY(value.Insert(0, {&kUnicodeMark, 1}));
    return CopyToCaller(BytesOf(value), size, buffer);
  }

  Result<void> Write(size_t& size, const void* buffer) override {
    String value = TRY(ValueOrEmpty());
    TRY(value.Append(WrittenText(size, buffer)));
    if (!value.empty()) TRY(SetEnvironmentValue(name_, value, lifetime_));
    written_ = true;
    return {};
  }

  EFI_STATUS Close() override { return Destroy(written_ ? CutLineEnd().Status() : EFI_SUCCESS); }

  EFI_STATUS Delete() override {
    const EFI_STATUS status = SetEnvironmentValue(name_, {}).Status();
    return Destroy(status == EFI_NOT_FOUND ? EFI_SUCCESS : status);
  }

  Result<String> ValueOrEmpty() const {
    Result<StoredText> stored = ReadStoredText(name_, kShellEnvironmentGuid);
    if (stored.Status() == EFI_NOT_FOUND) return String();
    return TRY(std::move(stored)).text;
  }

  Result<void> CutLineEnd() const {
    constexpr Text kLineEnd = u"\r\n";
    const String value = TRY(ValueOrEmpty());
    if (!value.View().ends_with(kLineEnd)) return {};
    return SetEnvironmentValue(name_, value.View().substr(0, value.size() - kLineEnd.size()), lifetime_);
  }

  String name_;
  Lifetime lifetime_;
  bool written_ = false;
};

class MemoryFile final : public FileObject {
 public:
  explicit MemoryFile(TextForm form) : form_(form), position_(form == TextForm::kUnicode ? sizeof(kUnicodeMark) : 0) {}

 private:
  EFI_STATUS Close() override { return Destroy(); }
  EFI_STATUS Delete() override { return EFI_SUCCESS; }

  Result<void> Read(size_t& size, void* buffer) override {
    const Bytes rest = contents_.View().subspan(std::min(position_, contents_.size()));
    size = std::min(size, rest.size());
    MemoryMove(MutableBytesAt(buffer, size), rest.first(size));
    position_ += size;
    return {};
  }

  Result<void> Write(size_t& size, const void* buffer) override {
    if (form_ == TextForm::kAscii) return Put(BytesOf(TRY(Narrow(WrittenText(size, buffer)))));
    // The mark becomes part of the file with the first write.
    if (contents_.empty()) TRY(contents_.AppendAll(BytesOf(kUnicodeMark)));
    return Put(BytesAt(buffer, size));
  }

  Result<void> Put(Bytes bytes) {
    TRY(contents_.Resize(std::max(contents_.size(), position_ + bytes.size())));
    MemoryMove(contents_.View().subspan(position_), bytes);
    position_ += bytes.size();
    return {};
  }

  Result<void> GetPosition(uint64_t& position) override {
    position = position_;
    return {};
  }

  Result<void> SetPosition(uint64_t position) override {
    if (position > contents_.size()) return EFI_INVALID_PARAMETER;
    position_ = position;
    return {};
  }

  Result<void> GetInfo(const EFI_GUID& type, size_t& size, void* buffer) override {
    if (type != EFI_FILE_INFO::kGuid) return EFI_UNSUPPORTED;
    struct {
      EFI_FILE_INFO fields;
      uint64_t empty_name;
    } const info{{.Size = sizeof(info), .FileSize = contents_.size(), .PhysicalSize = contents_.size()}, 0};
    return CopyToCaller(BytesOf(info), size, buffer);
  }

  Buffer contents_;
  TextForm form_;
  size_t position_;
};

class AsciiWrapperFile final : public WrappedFile {
 public:
  using WrappedFile::WrappedFile;

 private:
  Result<void> Read(size_t& size, void* buffer) override {
    std::span room(static_cast<CHAR16*>(buffer), std::exchange(size, 0) / sizeof(CHAR16));
    if (!room.empty() && !mark_given_ && Wrapped().Position().value_or(1) == 0) {
      room.front() = kUnicodeMark;
      room = room.subspan(1);
      size = sizeof(kUnicodeMark);
      mark_given_ = true;
    }
    // The bytes are widened where they arrive, from the last to the first.
    const MutableBytes bytes = MutableBytesOf(room).first(room.size());
    const AsciiText text = BoundedText(AsAscii(bytes).data(), TRY(Wrapped().Read(bytes)));
    for (size_t index = text.size(); index-- > 0;) room[index] = bytes[index];
    size += text.size() * sizeof(CHAR16);
    return {};
  }

  Result<void> Write(size_t& size, const void* buffer) override {
    return Wrapped().Write(BytesOf(TRY(Narrow(WrittenText(size, buffer)))));
  }

  Result<void> SetPosition(uint64_t position) override {
    if (position == 0) mark_given_ = false;
    return Wrapped().SetPosition(position);
  }

  bool mark_given_ = false;
};

constinit ConsoleOutput console_output;
constinit ConsoleError console_error;
constinit Sink sink;

}  // namespace

EFI_FILE_PROTOCOL* StdOutFile() { return console_output.Interface(); }
EFI_FILE_PROTOCOL* StdErrFile() { return console_error.Interface(); }
EFI_FILE_PROTOCOL* NulFile() { return sink.Interface(); }

Result<File> OpenVariableFile(Text name) {
  String own_name = TRY(String::From(name));
  const Lifetime lifetime = TRY(IsVariableVolatile(own_name)) ? Lifetime::kVolatile : Lifetime::kNonVolatile;
  return MakeFile<VariableFile>(std::move(own_name), lifetime);
}

Result<File> CreateMemoryFile(TextForm form) { return MakeFile<MemoryFile>(form); }

Result<File> CreateAsciiWrapperFile(File ascii) { return MakeFile<AsciiWrapperFile>(std::move(ascii)); }

}  // namespace lumvo::shell::inline lib
