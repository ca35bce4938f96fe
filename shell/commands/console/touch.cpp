// touch: sets the times of files to the present.
#include "shell/commands/console/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/files.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-r"}};

Result<void> SetTimesToNow(const FileEntry& entry) {
  const File file = TRY(OpenFileByPath(entry.full_name, kReadWriteMode));
  FileInfo info = TRY(file.Info());
  TRY(RuntimeServices().GetTime(&info->ModificationTime, nullptr));
  info->LastAccessTime = info->ModificationTime;
  return file.SetInfo(info);
}

// What is read-only or otherwise protected is named and passed over, which is no failure.
Result<void> TouchTree(const Invocation& call, const FileEntry& entry) {
  const bool read_only = (entry.info->Attribute & EFI_FILE_READ_ONLY) != 0;
  if (const Result<void> touched = read_only ? EFI_ACCESS_DENIED : SetTimesToNow(entry); !touched) {
    return call.Fail(touched.error() == EFI_ACCESS_DENIED ? EFI_SUCCESS : EFI_NOT_FOUND, kCannotOpenFile,
                     entry.full_name);
  }
  if (!call.HasFlag(u"-r") || !entry.IsDirectory()) return {};
  Result<FileList> entries = ListEntriesIn(entry.full_name);
  if (!entries) return call.Fail(EFI_NOT_FOUND, kCannotOpenFile, entry.full_name);
  return ForEachEntry(*entries, [&call](const FileEntry& inner) { return TouchTree(call, inner); });
}

Result<void> TouchCommandHandler(const Invocation& call) {
  FirstFailure failure;
  for (const Text pattern : call.Arguments()) {
    Result<FileList> matches = OpenFilesByPattern(pattern);
    if (!matches) return call.Fail(EFI_NOT_FOUND, kInvalidArgument, pattern);
    TRY(ForEachEntry(*matches, [&](const FileEntry& entry) {
      failure.Note(TouchTree(call, entry));
      return CheckBreak();
    }));
  }
  return failure.Outcome();
}

}  // namespace

constinit const Command kTouchCommand{u"touch", TouchCommandHandler, kTouchManual, kFlags, AtLeast(1)};

}  // namespace lumvo::shell::commands::console
