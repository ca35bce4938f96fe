// The copy engine.
#include "shell/commands/files/copier.h"

#include "base/memory/sizes.h"
#include "shell/commands/files/commands.h"
#include "shell/commands/files/volume_info.h"
#include "shell/lib/break.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr size_t kChunkSize = 128 * kKiB;

Result<FileInfo> InfoOf(Text name) { return TRY(OpenFileByPath(name)).Info(); }

// The space of the file that is replaced counts as free. A volume that does not say how full it is gets a try.
bool Fits(uint64_t size, Text target, const Result<FileInfo>& replaced) {
  const Result<VolumeInfo> volume = ReadVolumeInfo(target);
  const uint64_t released = replaced ? std::max((*replaced)->PhysicalSize, (*replaced)->FileSize) : 0;
  return !volume || size <= released || size - released <= volume->fields.FreeSpace;
}

Result<File> CreateAnew(Text target, const Result<FileInfo>& replaced) {
  if (replaced && replaced->IsDirectory()) return EFI_ACCESS_DENIED;
  if (DeleteFileByPath(target) != EFI_SUCCESS) return EFI_ACCESS_DENIED;
  return CreateFileService(target, 0);
}

}  // namespace

Result<void> Copier::CopyOneItem(const FileEntry& source, Text target) {
  if (!silent_) {
    Print(kCopying, source.full_name, target);
    const EFI_STATUS lookup = OpenFileByPath(target).Status();
    if (lookup == EFI_OUT_OF_RESOURCES) return call_.Fail(lookup, kAllocationFailed);
    if (lookup == EFI_SUCCESS && !TRY(question_.Ask())) return {};
  }
  return source.IsDirectory() ? CopyDirectory(source, target) : CopyFile(source, target);
}

Result<void> Copier::CopyDirectory(const FileEntry& source, Text target) {
  if (!IsDirectoryPath(target) && !(MakeDirectory(target) && IsDirectoryPath(target))) {
    return call_.Fail(EFI_ACCESS_DENIED, kDestinationDirectoryNotCreated, target);
  }
  Result<FileList> entries = ListEntriesIn(source.full_name);
  if (!entries) return call_.Fail(EFI_ACCESS_DENIED, kSourceNotOpened, source.full_name);
  return ForEachEntry(*entries, [&](const FileEntry& entry) -> Result<void> {
    return CopyOneItem(entry, TRY(JoinPath(target, entry.FileName())));
  });
}

// All that can refuse the copy comes before the old target is touched.
Result<void> Copier::CopyFile(const FileEntry& source, Text target) {
  const Result<File> from = OpenFileByPath(source.full_name);
  if (!from) return call_.Fail(EFI_ACCESS_DENIED, kSourceNotOpened, source.full_name);
  const Result<FileInfo> replaced = InfoOf(target);
  if (!Fits(source.info->FileSize, target, replaced)) return call_.Fail(EFI_VOLUME_FULL, kDestinationFull);
  if (replaced.Status() == EFI_OUT_OF_RESOURCES || !buffer_.Resize(kChunkSize)) {
    return call_.Fail(EFI_OUT_OF_RESOURCES, kAllocationFailed);
  }
  Result<File> to = CreateAnew(target, replaced);
  if (!to) return call_.Fail(EFI_ACCESS_DENIED, kFileNotCreated, target);
  return CopyContents(*from, source.full_name, std::move(*to), target);
}

Result<void> Copier::CopyContents(const File& from, Text source, File to, Text target) {
  for (Result<size_t> size = kChunkSize; *size == kChunkSize;) {
    TRY(CheckBreak());
    size = from.Read(buffer_);
    if (!size) return call_.Fail(size.error(), kReadFailed, source);
    const Result<void> written = to.Write(buffer_.View().first(*size));
    if (!written) return call_.Fail(written.error(), kWriteFailed, target);
  }
  // Closing would write what is left too, but could not say that this failed.
  const Result<void> flushed = to.Flush();
  return flushed ? flushed : call_.Fail(flushed.error(), kWriteFailed, target);
}

}  // namespace lumvo::shell::commands::files
