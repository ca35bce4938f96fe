// type: prints text files, with dots for the characters that cannot be shown.
#include "base/memory/sizes.h"
#include "shell/commands/console/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/text_file.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-a"}, {u"-u"}};

constexpr size_t kChunkSize = 128 * kKiB;

// Writes a line at a time, so that a break request is soon seen.
class Typist {
 public:
  Result<void> TypeAscii(Bytes chunk) {
    for (const uint8_t byte : chunk) TRY(Type(byte > '~' ? u'.' : byte));
    return Flush();
  }

  Result<void> TypeUnicode(Bytes chunk) {
    const Text text(reinterpret_cast<const CHAR16*>(chunk.data()), chunk.size() / sizeof(CHAR16));
    for (const CHAR16 c : WithoutMark(text)) TRY(Type(c));
    return Flush();
  }

 private:
  Result<void> Type(CHAR16 c) {
    const bool follows_return = std::exchange(previous_, c) == u'\r';
    if (c != u'\n') return line_.Append(c < u' ' && c != u'\r' ? u'.' : c);
    TRY(line_.Append(follows_return ? u"\n" : u"\r\n"));
    return Flush();
  }

  Result<void> Flush() {
    Ignore(WriteToStdOut(line_));
    line_.Clear();
    return CheckBreak();
  }

  String line_;
  CHAR16 previous_ = 0;
};

Result<void> PrintFile(const Invocation& call, const File& file) {
  Buffer buffer = TRY(Buffer::ForOverwrite(kChunkSize));
  Bytes chunk = buffer.View().first(TRY(file.Read(buffer)));
  const bool unicode = call.HasFlag(u"-u") || (!call.HasFlag(u"-a") && StartsWithMark(chunk));
  for (Typist typist;; chunk = buffer.View().first(TRY(file.Read(buffer)))) {
    TRY(unicode ? typist.TypeUnicode(chunk) : typist.TypeAscii(chunk));
    if (chunk.size() < kChunkSize) return {};
  }
}

Result<void> TypeEntry(const Invocation& call, const FileEntry& entry) {
  if (!entry.file) return call.Fail(EFI_NOT_FOUND, kCannotOpenFile, entry.FileName());
  if (entry.IsDirectory()) return call.Fail(EFI_NOT_FOUND, kIsADirectory, entry.FileName());
  const Result<void> printed = PrintFile(call, entry.file);
  Print(u"\r\n");
  return printed || IsBreakRequested() ? printed : call.Fail(EFI_INVALID_PARAMETER, kOperationFailed, entry.FileName());
}

Result<void> TypeCommandHandler(const Invocation& call) {
  if (call.HasFlag(u"-a") && call.HasFlag(u"-u")) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, u"-a & -u");
  if (call.Arguments().empty()) return call.TooFewArguments();
  FirstFailure failure;
  for (const Text pattern : call.Arguments()) {
    const Result<FileList> matches = OpenFilesByPattern(pattern);
    if (!matches) return call.Fail(EFI_NOT_FOUND, kCannotOpenFile, pattern);
    for (const FileEntry& entry : *matches) {
      failure.Note(TypeEntry(call, entry));
      TRY(CheckBreak());
    }
  }
  return failure.Outcome();
}

}  // namespace

constinit const Command kTypeCommand{u"type", TypeCommandHandler, kTypeManual, kFlags};

}  // namespace lumvo::shell::commands::console
