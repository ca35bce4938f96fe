// Deletes from the leaves up.
#include "shell/commands/files/delete_tree.h"

#include "shell/commands/files/commands.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/files.h"
#include "shell/lib/prompt.h"

namespace lumvo::shell::commands::files {
namespace {

Result<void> EmptyDirectory(Text directory, bool quiet) {
  Result<FileList> entries = ListEntriesIn(directory);
  if (!entries) return Fail(EFI_DEVICE_ERROR, kDeleteFailed, entries.error());
  if (!entries->empty() && !quiet) {
    Print(kRemoveSubtreeQuestion, directory);
    if (AskUserResponse(PromptKind::kYesNo).value_or(UserResponse::kNo) != UserResponse::kYes) return EFI_ABORTED;
  }
  return ForEachEntry(*entries, [quiet](FileEntry& entry) { return DeleteTree(entry, quiet); });
}

}  // namespace

Result<void> DeleteTree(FileEntry& entry, bool quiet) {
  if ((entry.info->Attribute & EFI_FILE_READ_ONLY) != 0)
    return Fail(EFI_ACCESS_DENIED, kIsReadOnly, u"rm", entry.full_name);
  if (!entry.file) {
    Result<File> file = OpenFileByPath(entry.full_name, kReadWriteMode);
    if (!file) return Fail(file.error(), kDeleteCannotOpen, file.error());
    entry.file = std::move(*file);
  }
  if (entry.IsDirectory()) TRY(EmptyDirectory(entry.full_name, quiet));
  if (!quiet) Print(kDeleting, entry.full_name);
  if (const EFI_STATUS status = entry.file.Delete(); status != EFI_SUCCESS) {
    return Fail(EFI_ACCESS_DENIED, kDeleteFailed, status);
  }
  if (!quiet) Print(kDeleted);
  return {};
}

}  // namespace lumvo::shell::commands::files
