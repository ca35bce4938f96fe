// What the commands that turn one file into another share.
#include "shell/commands/debug/files/commands.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::debug::files {

std::optional<uint64_t> DecimalOrHexNumber(Text text) {
  if (text.starts_with(u'-') || !IsHexOrDecimalText(text)) return std::nullopt;
  const Result<uint64_t> number = TextToUint64(text);
  return number ? std::optional(*number) : std::nullopt;
}

Result<void> SetFileSize(const File& file, uint64_t size) {
  FileInfo info = TRY(file.Info());
  if (info->FileSize == size) return {};
  info->FileSize = size;
  return file.SetInfo(info);
}

Result<void> WriteWholeOutput(const Invocation& call, const File& output, Text output_name, Bytes bytes) {
  if (!output.Write(bytes) || !SetFileSize(output, bytes.size())) {
    return call.Fail(EFI_DEVICE_ERROR, kWriteFileError, output_name);
  }
  return {};
}

Result<String> FindInputFile(const Invocation& call, Text input_name, Text output_name) {
  Result<String> found = FindFileAlongPath(input_name);
  if (found.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  if (!found) return call.Fail(EFI_NOT_FOUND, kFileNotFound, input_name);
  Result<void> outcome;
  for (const Text name : {Text(*found), output_name}) {
    if (IsDirectoryPath(name)) outcome = call.Fail(EFI_INVALID_PARAMETER, kDirectoryNotPermitted, name);
  }
  TRY(outcome);
  return found;
}

}  // namespace lumvo::shell::commands::debug::files
