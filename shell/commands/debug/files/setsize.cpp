// setsize: sets the length of files, creating those that are not there.
#include "shell/commands/debug/files/commands.h"

namespace lumvo::shell::commands::debug::files {
namespace {

Result<File> OpenOrCreate(Text name) {
  if (Result<File> file = OpenFileByPath(name, kReadWriteMode)) return file;
  return OpenFileByPath(name, kCreateMode);
}

Result<void> SetsizeCommandHandler(const Invocation& call) {
  const std::optional<uint64_t> size = DecimalOrHexNumber(call.Arguments()[0]);
  if (!size) return call.Fail(EFI_INVALID_PARAMETER, kSizeNeeded);
  const std::span<const TerminatedText> names = call.Arguments().subspan(1);
  for (const Text name : names) {
    const Result<File> file = OpenOrCreate(name);
    if (!file && name.data() == names.front().data()) return call.Fail(EFI_INVALID_PARAMETER, kFileNotSpecified);
    if (!file) return call.Fail(EFI_INVALID_PARAMETER, kCannotOpenFile, name);
    const Result<void> changed = SetFileSize(*file, *size);
    if (changed.Status() == EFI_VOLUME_FULL) return call.Fail(EFI_VOLUME_FULL, kVolumeFull);
    if (!changed) return call.Fail(EFI_INVALID_PARAMETER, kSizeNotChanged, name);
    Print(kSizeChanged, name);
  }
  return {};
}

}  // namespace

constinit const Command kSetsizeCommand{u"setsize", SetsizeCommandHandler, kSetsizeManual, {}, AtLeast(2)};

}  // namespace lumvo::shell::commands::debug::files
