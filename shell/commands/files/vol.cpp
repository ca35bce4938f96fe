// vol: shows a volume, and sets or deletes its label.
#include "shell/commands/files/commands.h"
#include "shell/commands/files/volume_info.h"
#include "shell/lib/files.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-d"}, {u"-n", CommandFlagKind::kValue}};

constexpr size_t kLongestLabel = 11;
constexpr Text kNotInLabels = u"%^*+=[]|:;\"<>?/ ";

Result<String> ReadRootName(const Invocation& call) {
  const Result<String> name = call.Arguments().empty() ? QueryCurrentDir() : String::From(call.Arguments()[0]);
  if (!name) return call.Fail(EFI_NOT_FOUND, kNoCurrentDirectory);
  return String::Join({name->View().substr(0, name->View().find_first_of(u":\\")), u":\\"});
}

// Nothing when the label is to stay.
Result<std::optional<TerminatedText>> ReadNewLabel(const Invocation& call) {
  if (call.HasFlag(u"-d") && call.HasFlag(u"-n")) return call.Fail(EFI_INVALID_PARAMETER, kFlagsConflict, u"-d", u"-n");
  if (call.HasFlag(u"-d")) return std::optional(TerminatedText());
  if (!call.HasFlag(u"-n")) return std::nullopt;
  const std::optional<TerminatedText> label = call.GetFlagValue(u"-n");
  if (!label) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-n");
  if (label->size() > kLongestLabel) return call.Fail(EFI_INVALID_PARAMETER, kBadFlagValue, *label, u"-n");
  if (label->find_first_of(kNotInLabels) != Text::npos)
    return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *label);
  return label;
}

Result<void> VolCommandHandler(const Invocation& call) {
  const String name = TRY(ReadRootName(call));
  const std::optional<TerminatedText> label = TRY(ReadNewLabel(call));
  const Result<File> root = OpenFileByPath(name, call.HasFlag(u"-n") ? kReadWriteMode : EFI_FILE_MODE_READ);
  if (!root) return call.Fail(EFI_ACCESS_DENIED, kCannotOpenFile, name);
  Result<void> outcome;
  if (label && !WriteVolumeLabel(*root, *label)) outcome = call.Fail(EFI_ACCESS_DENIED, kFileAccessError, name);

  const Result<VolumeInfo> volume = ReadVolumeInfo(*root);
  if (!volume) return call.Fail(EFI_ACCESS_DENIED, kFileAccessError, name);
  const EFI_FILE_SYSTEM_INFO& fields = volume->fields;
  MoveToLineStart();
  PrintData(kVolumeLines, volume->label, fields.ReadOnly ? Text(u"r") : Text(u"rw"), uint64_t{fields.VolumeSize},
            uint64_t{fields.FreeSpace}, uint32_t{fields.BlockSize});
  return outcome;
}

}  // namespace

constinit const Command kVolCommand{u"vol", VolCommandHandler, kVolManual, kFlags, AtMost(1)};

}  // namespace lumvo::shell::commands::files
