// drvcfg: checks its arguments, and chooses between the HII database and the drivers' own configuration protocols.
#include "base/services/protocol.h"
#include "shell/commands/driver/commands.h"
#include "shell/commands/driver/configuration.h"
#include "shell/commands/driver/package_files.h"
#include "shell/lib/file_list.h"
#include "shell/lib/numbers.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::shell::commands::driver {
namespace {

using enum CommandFlagKind;

constexpr CommandFlagEntry kFlags[] = {{u"-c"},         {u"-s"},         {u"-v"},      {u"-f", kValue},
                                       {u"-o", kValue}, {u"-i", kValue}, kLanguageFlag};

constexpr Text kFileFlags[] = {u"-i", u"-o"};
constexpr std::pair<Text, Text> kConflicts[] = {{u"-v", u"-f"}, {u"-v", u"-s"}, {u"-s", u"-f"}, {u"-i", u"-s"},
                                                {u"-i", u"-f"}, {u"-o", u"-s"}, {u"-o", u"-f"}};

// Only the drivers' own protocols know controllers, children and validation; and they know no files.
bool RulesOutHii(const Invocation& call) {
  return call.Arguments().size() > 1 || call.HasFlag(u"-c") || call.HasFlag(u"-v");
}

std::optional<TerminatedText> FileNameOf(const Invocation& call) {
  return call.GetFlagValue(call.HasFlag(u"-o") ? u"-o" : u"-i");
}

Result<void> CheckFile(const Invocation& call) {
  const std::optional<TerminatedText> name = FileNameOf(call);
  if (!name) return {};
  const bool exists = FileExistsAt(*name).has_value();
  if (call.HasFlag(u"-i") && !exists) return call.Fail(EFI_INVALID_PARAMETER, kFileNotFound, *name);
  return call.HasFlag(u"-o") && exists ? call.Fail(EFI_INVALID_PARAMETER, kFileExists, *name) : EFI_SUCCESS;
}

Result<uint32_t> ReadDefaultType(const Invocation& call) {
  if (!call.HasFlag(u"-f")) return 0;
  const std::optional<TerminatedText> text = call.GetFlagValue(u"-f");
  if (!text) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-f");
  const Result<uint64_t> type = TextToUint64(*text);
  if (!type) return call.Fail(EFI_INVALID_PARAMETER, kBadFlagValue, *text, u"-f");
  return static_cast<uint32_t>(*type);
}

Result<void> CheckFlags(const Invocation& call) {
  for (const Text flag : kFileFlags) {
    if (call.HasFlag(flag) && !FileNameOf(call)) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, flag);
  }
  for (const auto& [first, second] : kConflicts) {
    if (call.HasFlag(first) && call.HasFlag(second))
      return call.Fail(EFI_INVALID_PARAMETER, kFlagsConflict, first, second);
  }
  return {};
}

ConfigurationWork WorkAskedBy(const Invocation& call) {
  if (call.HasFlag(u"-f")) return ConfigurationWork::kForceDefaults;
  if (call.HasFlag(u"-v")) return ConfigurationWork::kValidate;
  return call.HasFlag(u"-s") ? ConfigurationWork::kSetOptions : ConfigurationWork::kList;
}

Result<void> ListEverything(const ConfigurationRequest& request) {
  const HandleList handles = TRY(HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid));
  for (const EFI_HANDLE handle : handles) Print(kConfigAccessLine, HandleToIndex(handle));
  if (!RunDriverConfiguration(request) && handles.empty()) Print(kNothingConfigurable);
  return {};
}

Result<void> Dispatch(const Invocation& call, const ConfigurationRequest& request) {
  const EFI_HANDLE handle = request.selection.driver;
  const bool suits_hii = handle == nullptr || HasProtocol(handle, EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid);
  if (const std::optional<TerminatedText> file = FileNameOf(call)) {
    if (!suits_hii) return EFI_UNSUPPORTED;
    return call.HasFlag(u"-i") ? ImportPackages(call, *file, handle) : ExportPackages(call, *file, handle);
  }
  if (!suits_hii || RulesOutHii(call) || request.work != ConfigurationWork::kList)
    return RunDriverConfiguration(request);
  if (handle == nullptr) return ListEverything(request);
  Print(kConfigAccessLine, HandleToIndex(handle));
  return {};
}

Result<void> DrvcfgCommandHandler(const Invocation& call) {
  for (const Text flag : kFileFlags) {
    if (call.HasFlag(flag) && RulesOutHii(call)) return call.Fail(EFI_INVALID_PARAMETER, kUnknownFlag, flag);
  }
  const AsciiString language = TRY(ReadLanguage(call));
  TRY(CheckFile(call));
  const ConfigurationRequest request{.work = WorkAskedBy(call),
                                     .default_type = TRY(ReadDefaultType(call)),
                                     .language = language,
                                     .selection = TRY(Combination::Read(call)),
                                     .all_children = call.HasFlag(u"-c")};
  TRY(CheckFlags(call));
  const Result<void> outcome = Dispatch(call, request);
  if (outcome.Status() == EFI_UNSUPPORTED) Print(kNotConfigurable, HandleToIndex(request.selection.driver));
  return outcome;
}

}  // namespace

constinit const Command kDrvcfgCommand{u"drvcfg", DrvcfgCommandHandler, kDrvcfgManual, kFlags, AtMost(3)};

}  // namespace lumvo::shell::commands::driver
