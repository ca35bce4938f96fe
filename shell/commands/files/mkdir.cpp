// mkdir: creates directories, and their missing parents.
#include "shell/commands/files/commands.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"

namespace lumvo::shell::commands::files {
namespace {

Result<void> MkdirCommandHandler(const Invocation& call) {
  Result<void> outcome;
  for (const Text name : call.Arguments()) {
    if (OpenFileByPath(name)) {
      outcome = Fail(EFI_INVALID_PARAMETER, kDirectoryExists, name);
    } else if (!MakeDirectory(TRY(NormalizePath(name)))) {
      return Fail(EFI_ACCESS_DENIED, kDirectoryNotCreated, name);
    }
  }
  return outcome;
}

}  // namespace

constinit const Command kMkdirCommand{u"mkdir", MkdirCommandHandler, kMkdirManual, {}, AtLeast(1)};

}  // namespace lumvo::shell::commands::files
