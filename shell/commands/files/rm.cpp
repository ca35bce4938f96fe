// rm: deletes files and trees, but no root and nothing that holds the current directory.
#include "shell/commands/files/commands.h"
#include "shell/commands/files/delete_tree.h"
#include "shell/commands/files/location.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-q"}};

// What fails here ends the command.
Result<void> CheckTarget(const FileEntry& entry) {
  // A read-only file cannot be opened for deleting, but has a message of its own.
  if (!entry.file && (entry.info->Attribute & EFI_FILE_READ_ONLY) == 0) {
    return Fail(EFI_ACCESS_DENIED, kDeleteCannotOpen, entry.status);
  }
  if (!entry.IsDirectory()) return {};
  const Result<Location> location = Location::Of(entry.full_name);
  if (location && !location->IsRoot() && !location->HoldsCurrentDirectory().value_or(true)) return {};
  return Fail(EFI_INVALID_PARAMETER, kDeleteInvalidTarget, entry.full_name);
}

Result<void> RmCommandHandler(const Invocation& call) {
  FileList targets;
  for (const Text pattern : call.Arguments()) {
    if (!OpenFilesByPattern(pattern, kReadWriteMode, targets)) return call.Fail(EFI_NOT_FOUND, kFileNotFound, pattern);
  }
  FirstFailure failure;
  failure.Note(ForEachEntry(targets, [&](FileEntry& entry) -> Result<void> {
    TRY(CheckTarget(entry));
    failure.Note(DeleteTree(entry, call.HasFlag(u"-q")));
    return {};
  }));
  return failure.Outcome();
}

}  // namespace

constinit const Command kRmCommand{u"rm", RmCommandHandler, kRmManual, kFlags, AtLeast(1)};

}  // namespace lumvo::shell::commands::files
