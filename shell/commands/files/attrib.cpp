// attrib: shows or changes the attributes of files.
#include "shell/commands/files/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-a"}, {u"+a"}, {u"-s"}, {u"+s"}, {u"-h"}, {u"+h"}, {u"-r"}, {u"+r"}};

constexpr struct {
  Text add;
  Text remove;
  uint64_t bit;
} kSwitches[] = {
    {u"+a", u"-a", EFI_FILE_ARCHIVE},
    {u"+s", u"-s", EFI_FILE_SYSTEM},
    {u"+h", u"-h", EFI_FILE_HIDDEN},
    {u"+r", u"-r", EFI_FILE_READ_ONLY},
};

struct Change {
  bool IsEmpty() const { return (add | remove) == 0; }

  uint64_t add = 0;
  uint64_t remove = 0;
};

Result<void> ShowAttributes(const FileList& entries) {
  for (const FileEntry& entry : entries) {
    const auto mark = [&entry](uint64_t bit, CHAR16 letter) {
      return (entry.info->Attribute & bit) != 0 ? letter : u' ';
    };
    PrintData(kAttributeLine, mark(EFI_FILE_DIRECTORY, u'D'), mark(EFI_FILE_ARCHIVE, u'A'), mark(EFI_FILE_SYSTEM, u'S'),
              mark(EFI_FILE_HIDDEN, u'H'), mark(EFI_FILE_READ_ONLY, u'R'), entry.FileName());
    TRY(CheckBreak());
  }
  return {};
}

Result<void> ApplyChange(const FileEntry& entry, Change change) {
  TRY(entry.status);
  FileInfo info = TRY(entry.file.Info());
  // A file system may refuse every other change for as long as the file is read-only.
  if ((change.remove & EFI_FILE_READ_ONLY) != 0) {
    info->Attribute &= ~EFI_FILE_READ_ONLY;
    TRY(entry.file.SetInfo(info));
  }
  info->Attribute = (info->Attribute & ~change.remove) | change.add;
  return entry.file.SetInfo(info);
}

Result<void> ChangeAttributes(const Invocation& call, Text pattern, FileList& entries, Change change) {
  Result<void> outcome;
  TRY(ForEachEntry(entries, [&](const FileEntry& entry) -> Result<void> {
    if (!ApplyChange(entry, change)) outcome = call.Fail(EFI_ACCESS_DENIED, kFileAccessError, pattern);
    return {};
  }));
  return outcome;
}

Result<void> HandlePattern(const Invocation& call, Text pattern, Change change) {
  Result<FileList> entries = OpenFilesByPattern(pattern);
  if (!entries) return call.Fail(EFI_NOT_FOUND, kCannotOpenFile, pattern);
  const Result<void> outcome =
      change.IsEmpty() ? ShowAttributes(*entries) : ChangeAttributes(call, pattern, *entries, change);
  return ReleaseFileList(*entries) ? outcome : call.Fail(EFI_NOT_FOUND, kCannotCloseFile, pattern);
}

Result<void> AttribCommandHandler(const Invocation& call) {
  Change change;
  for (const auto& [add, remove, bit] : kSwitches) {
    if (call.HasFlag(add)) change.add |= bit;
    if (call.HasFlag(remove)) change.remove |= bit;
  }
  if ((change.add & change.remove) != 0) return call.Fail(EFI_INVALID_PARAMETER, kParametersConflict);
  if (call.Arguments().empty()) return change.IsEmpty() ? HandlePattern(call, u"*", change) : call.TooFewArguments();
  FirstFailure failure;
  for (const Text pattern : call.Arguments()) {
    failure.Note(HandlePattern(call, pattern, change));
    TRY(CheckBreak());
  }
  return failure.Outcome();
}

}  // namespace

constinit const Command kAttribCommand{u"attrib", AttribCommandHandler, kAttribManual, kFlags};

}  // namespace lumvo::shell::commands::files
