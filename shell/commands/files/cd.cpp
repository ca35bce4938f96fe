// cd: shows or changes the current directory, within the current mapping.
#include "shell/commands/files/commands.h"
#include "shell/lib/collation.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {
namespace {

Result<void> ChangeDirectory(const Invocation& call, Text current, Text argument) {
  const String typed = TRY(CopyWithoutQuotes(argument));
  if (!MappingOf(typed).empty() && !EqualsNoCase(MappingOf(typed), MappingOf(current))) {
    return call.Fail(EFI_NOT_FOUND, kNoMappingFound);
  }
  const String path = TRY(NormalizePath(TRY(ResolvePath(current, WithoutMapping(typed)))));
  if (!IsDirectoryPath(path)) return call.Fail(EFI_NOT_FOUND, kNotADirectory, path);
  if (!SetCurDirService(MappingOf(path), WithoutMapping(path)))
    return call.Fail(EFI_NOT_FOUND, kDirectoryNotFound, path);
  return {};
}

Result<void> ShowOrChange(const Invocation& call, std::span<const TerminatedText> arguments) {
  if (arguments.size() > 1) return call.TooManyArguments();
  const Result<String> current = QueryCurrentDir();
  if (!current) return call.Fail(EFI_NOT_FOUND, kNoCurrentDirectory);
  if (!arguments.empty()) return ChangeDirectory(call, *current, arguments[0]);
  PrintData(kCurrentDirectoryLine, *current);
  return {};
}

// Unlike the other commands, it still shows something after an unknown flag, and so parses for itself.
Result<void> CdCommandHandler(const Invocation& call) {
  ParsedParameters parameters;
  const Result<void> parsed = parameters.ParseCommandParameters({}, call.Argv(), false);
  if (parsed.Status() != EFI_VOLUME_CORRUPTED) return parsed ? ShowOrChange(call, parameters.Arguments()) : parsed;
  Print(kUnknownFlag, call.Name(), parameters.UnknownFlag());
  TRY(ShowOrChange(call, {}));
  return EFI_INVALID_PARAMETER;
}

}  // namespace

constinit const Command kCdCommand{
    .name = u"cd", .handler = CdCommandHandler, .manual = kCdManual, .parsing = Parsing::kNone};

}  // namespace lumvo::shell::commands::files
