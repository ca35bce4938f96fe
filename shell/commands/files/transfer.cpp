// Reads the sources and the destination of cp and mv.
#include "shell/commands/files/transfer.h"

#include "shell/commands/files/commands.h"
#include "shell/lib/file_walk.h"
#include "shell/lib/paths.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {

Result<Transfer> ReadTransfer(const Invocation& call) {
  const auto arguments = call.Arguments();
  if (arguments.size() > 1) {
    return Transfer{arguments.first(arguments.size() - 1),
                    TRY(NormalizePath(TRY(CopyWithoutQuotes(arguments.back()))))};
  }
  const Result<String> directory = QueryCurrentDir();
  if (!directory) return call.Fail(EFI_INVALID_PARAMETER, kNoCurrentDirectory);
  return Transfer{arguments, TRY(JoinPath(*directory, {}))};
}

Result<std::optional<FileEntry>> MatchDestination(const Invocation& call, Text destination) {
  Result<FileList> matches = OpenFilesByPattern(destination);
  if (matches.Status() == EFI_OUT_OF_RESOURCES) return call.Fail(EFI_OUT_OF_RESOURCES, kAllocationFailed);
  if (!matches) return std::nullopt;
  if (matches->size() > 1) return call.Fail(EFI_INVALID_PARAMETER, kAmbiguousDestination, destination);
  // An open handle would stand in the way of replacing the file.
  matches->front().file = {};
  return std::optional(matches->PopBack());
}

Result<void> ReleaseSources(const Invocation& call, FileList& sources, Text name_in_message) {
  if (ReleaseFileList(sources)) return {};
  return call.Fail(EFI_ACCESS_DENIED, kFileError, name_in_message, EFI_ACCESS_DENIED);
}

}  // namespace lumvo::shell::commands::files
