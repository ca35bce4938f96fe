// Walks lists of files.
#include "shell/lib/file_walk.h"

#include "base/containers/scope_exit.h"
#include "shell/lib/break.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr size_t kDepthLimit = 64;
constinit size_t depth = 0;

}  // namespace

Result<FileList> ListEntriesIn(Text directory) {
  const File opened = TRY(OpenFileByPath(directory));
  FileList list = TRY(FindFilesInDir(opened));
  list.EraseIf([](const FileEntry& entry) { return IsDotEntry(entry.FileName()); });
  return list;
}

Result<void> ForEachEntry(FileList& list, FunctionView<Result<void>(FileEntry&)> visit) {
  if (depth == kDepthLimit) return EFI_OUT_OF_RESOURCES;
  ++depth;
  const ScopeExit leave([] { --depth; });
  for (FileEntry& entry : list) {
    TRY(CheckBreak());
    if (!IsDotEntry(entry.FileName())) TRY(visit(entry));
  }
  return {};
}

Result<void> ReleaseFileList(FileList& list) {
  FirstFailure closing;
  for (FileEntry& entry : list) closing.Note(entry.file.Close());
  list = {};
  return closing.Outcome();
}

}  // namespace lumvo::shell::inline lib
