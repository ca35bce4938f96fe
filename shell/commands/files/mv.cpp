// mv: renames within a volume; between volumes it copies, and then deletes the source.
#include "shell/commands/files/commands.h"
#include "shell/commands/files/copier.h"
#include "shell/commands/files/delete_tree.h"
#include "shell/commands/files/location.h"
#include "shell/commands/files/transfer.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {
namespace {

bool IsReadOnly(const FileInfo& info) { return (info->Attribute & EFI_FILE_READ_ONLY) != 0; }

EFI_STATUS StatusOfFailedRename(EFI_STATUS cause) {
  constexpr EFI_STATUS kPassedOn[] = {EFI_OUT_OF_RESOURCES, EFI_DEVICE_ERROR, EFI_WRITE_PROTECTED, EFI_ACCESS_DENIED,
                                      EFI_SECURITY_VIOLATION};
  return std::ranges::contains(kPassedOn, cause) ? cause : EFI_INVALID_PARAMETER;
}

struct Destination {
  String full_name;
  bool read_only = false;
};

class Mover {
 public:
  explicit Mover(const Invocation& call) : call_(call), copier_(call, true) {}

  Result<void> Run() {
    const Transfer transfer = TRY(ReadTransfer(call_));
    for (const Text pattern : transfer.sources) {
      const Result<void> moved = MoveMatchedFiles(pattern, transfer.destination);
      if (moved.Status() == EFI_ABORTED || IsBreakRequested()) return EFI_ABORTED;
      failure_.Note(moved);
    }
    return failure_.Outcome();
  }

 private:
  Result<void> MoveMatchedFiles(Text pattern, Text destination_text) {
    Result<FileList> sources = OpenFilesByPattern(pattern, kReadWriteMode);
    if (!sources) return call_.Fail(EFI_NOT_FOUND, kFileNotFound, pattern);
    const Destination destination = TRY(FindDestination(destination_text, sources->size()));
    TRY(ForEachEntry(*sources, [&](FileEntry& source) -> Result<void> {
      const Result<void> moved = MoveEntry(source, destination);
      failure_.Note(moved);
      return moved.Status() == EFI_ABORTED ? moved : EFI_SUCCESS;
    }));
    return ReleaseSources(call_, *sources, pattern);
  }

  Result<Destination> FindDestination(Text text, size_t source_count) const {
    if (std::optional<FileEntry> match = TRY(MatchDestination(call_, text))) {
      if (!match->IsDirectory() && source_count > 1) return call_.Fail(EFI_INVALID_PARAMETER, kDestinationIsFile, text);
      return Destination{std::move(match->full_name), IsReadOnly(match->info)};
    }
    const Result<String> full_name = MakeAbsolute(text);
    if (!full_name) return call_.Fail(EFI_INVALID_PARAMETER, kNoCurrentDirectory);
    return Destination{TRY(NormalizePath(*full_name))};
  }

  static Result<String> TargetOf(const FileEntry& source, const Destination& destination) {
    const Result<void> is_directory = IsDirectoryPath(destination.full_name);
    if (is_directory.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    if (is_directory) return JoinPath(destination.full_name, source.FileName());
    return String::From(TrimEnd(destination.full_name, u"\\"));
  }

  Result<void> MoveEntry(FileEntry& source, const Destination& destination) {
    const String target = TRY(TargetOf(source, destination));
    const Location from = TRY(Location::Of(source.full_name));
    const Result<Location> to = Location::Of(target);
    if (!to) return FailWith(to.error());
    if (source.IsDirectory() && TRY(from.HoldsCurrentDirectory()))
      return Fail(EFI_INVALID_PARAMETER, kMoveCurrentDirectory);
    if (IsReadOnly(source.info) || source.status == EFI_WRITE_PROTECTED || destination.read_only) {
      return Fail(EFI_INVALID_PARAMETER, kMoveReadOnly, source.full_name);
    }
    if (to->IsSameOrInside(from)) return Fail(EFI_INVALID_PARAMETER, kMoveIntoItself);
    if (!source.file) return FailWith(source.status);

    Print(kMoving, source.full_name, target);
    const EFI_STATUS lookup = OpenFileByPath(target).Status();
    if (lookup == EFI_OUT_OF_RESOURCES) return FailWith(lookup);
    const bool replaces = lookup == EFI_SUCCESS;
    if (replaces && !TRY(question_.Ask())) return {};
    TRY(to->IsOnVolumeOf(from) ? Rename(source, target, replaces) : CopyAndDelete(source, target));
    Print(kDone);
    return {};
  }

  Result<void> Rename(const FileEntry& source, Text target, bool replaces) const {
    const String name = TRY(JoinPath({}, WithoutMapping(target)));
    const Result<FileInfo> renamed = FileInfo::Create(*source.info, name);
    if (!renamed) return FailWith(call_.Fail(renamed.error(), kNoMemory));
    // If the old target stays, the rename is refused and says so.
    if (replaces) Ignore(DeleteFileByPath(target));
    const Result<void> outcome = source.file.SetInfo(*renamed);
    return outcome ? outcome : FailWith(outcome.error());
  }

  // The copier replaces a file by a file, and only once it knows that the new one fits.
  Result<void> CopyAndDelete(FileEntry& source, Text target) {
    if (source.IsDirectory() ? IsFilePath(target) : IsDirectoryPath(target)) Ignore(DeleteFileByPath(target));
    const EFI_STATUS copied = copier_.CopyOneItem(source, target).Status();
    if (copied == EFI_ABORTED || copied == EFI_ACCESS_DENIED) return copied;
    return EFI_ERROR(copied) ? EFI_INVALID_PARAMETER : DeleteTree(source, true);
  }

  EFI_STATUS FailWith(EFI_STATUS cause) const {
    return call_.Fail(StatusOfFailedRename(cause), kFailedWithStatus, cause);
  }

  const Invocation& call_;
  Copier copier_;
  OverwriteQuestion question_;
  FirstFailure failure_;
};

Result<void> MvCommandHandler(const Invocation& call) { return Mover(call).Run(); }

}  // namespace

constinit const Command kMvCommand{u"mv", MvCommandHandler, kMvManual, {}, AtLeast(1)};

}  // namespace lumvo::shell::commands::files
