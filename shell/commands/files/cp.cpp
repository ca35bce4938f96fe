// cp: works out the target of each source, refuses what would go wrong, and has the rest copied.
#include "shell/commands/files/commands.h"
#include "shell/commands/files/copier.h"
#include "shell/commands/files/location.h"
#include "shell/commands/files/transfer.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"
#include "shell/lib/script.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-r"}, {u"-q"}};

Result<void> VerifyParentDirectories(Text target) {
  const Text parent = target.substr(0, target.rfind(u'\\'));
  return parent == target || parent.ends_with(u':') ? EFI_SUCCESS : IsDirectoryPath(parent);
}

Result<void> CheckTarget(const Invocation& call, const FileEntry& source, Text target) {
  if (!VerifyParentDirectories(target)) return call.Fail(EFI_DEVICE_ERROR, kPathDoesNotExist, target);
  const Location from = TRY(Location::Of(source.full_name));
  const Result<Location> to = Location::Of(target);
  if (!to) return call.Fail(EFI_ACCESS_DENIED, kFileNotCreated, target);
  if (source.IsDirectory() && from.IsSameOrInside(*to)) return call.Fail(EFI_INVALID_PARAMETER, kCopyOntoParent);
  return to->IsSameOrInside(from) ? call.Fail(EFI_INVALID_PARAMETER, kCopyOntoItself) : EFI_SUCCESS;
}

Result<void> CheckSources(const Invocation& call, FileList& sources, Text destination, bool into_directory) {
  if (!into_directory && sources.size() > 1) return call.Fail(EFI_INVALID_PARAMETER, kNotADirectory, destination);
  return ForEachEntry(sources, [&](const FileEntry& source) -> Result<void> {
    if (!source.IsDirectory()) return {};
    if (!call.HasFlag(u"-r")) return call.Fail(EFI_INVALID_PARAMETER, kCopyNeedsRecursion);
    return into_directory ? EFI_SUCCESS : call.Fail(EFI_INVALID_PARAMETER, kNotADirectory, destination);
  });
}

Result<void> CopyItemList(const Invocation& call, FileList& sources, Text destination) {
  const bool into_directory = IsDirectoryPath(destination).has_value();
  TRY(CheckSources(call, sources, destination, into_directory));
  const Result<String> full_name = MakeAbsolute(destination);
  if (!full_name) return call.Fail(EFI_INVALID_PARAMETER, kDirectoryNotFound, destination);

  Copier copier(call, BatchIsActive() || call.HasFlag(u"-q"));
  TRY(ForEachEntry(sources, [&](const FileEntry& source) -> Result<void> {
    const String joined = TRY(into_directory ? JoinPath(*full_name, source.FileName()) : full_name->Clone());
    const String target = TRY(NormalizePath(joined));
    TRY(CheckTarget(call, source, target));
    return copier.CopyOneItem(source, target);
  }));
  Print(kDone);
  return {};
}

Result<void> CopyMatchedFiles(const Invocation& call, FileList& sources, Text destination) {
  const std::optional<FileEntry> match = TRY(MatchDestination(call, destination));
  if (!match) return CopyItemList(call, sources, destination);
  if ((match->info->Attribute & EFI_FILE_READ_ONLY) != 0) return call.Fail(EFI_ACCESS_DENIED, kDestinationReadOnly);
  return CopyItemList(call, sources, match->full_name);
}

Result<void> CpCommandHandler(const Invocation& call) {
  const Transfer transfer = TRY(ReadTransfer(call));
  FileList sources;
  for (const Text pattern : transfer.sources) {
    TRY(CheckBreak());
    if (!OpenFilesByPattern(pattern, EFI_FILE_MODE_READ, sources))
      return call.Fail(EFI_NOT_FOUND, kFileNotFound, pattern);
  }
  const Result<void> copied = CopyMatchedFiles(call, sources, transfer.destination);
  TRY(CheckBreak());
  return copied ? ReleaseSources(call, sources, transfer.destination) : copied;
}

}  // namespace

constinit const Command kCpCommand{u"cp", CpCommandHandler, kCpManual, kFlags, AtLeast(1)};

}  // namespace lumvo::shell::commands::files
