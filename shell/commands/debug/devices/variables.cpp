// What the variable commands share.
#include "shell/commands/debug/devices/variables.h"

#include "base/text/parse.h"
#include "shell/commands/debug/devices/commands.h"

namespace lumvo::shell::commands::debug::devices {

Result<String> VariableAttributeText(uint32_t attributes) {
  TextBuilder text;
  if ((attributes & EFI_VARIABLE_NON_VOLATILE) != 0) text.Append(u"+NV");
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0) {
    text.Append(u"+RT+BS");
  } else if ((attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) != 0) {
    text.Append(u"+BS");
  }
  if ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0) text.Append(u"+HR");
  if ((attributes & EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS) != 0) text.Append(u"+AW");
  if ((attributes & EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS) != 0) text.Append(u"+AT");
  String built = TRY(text.Finish());
  if (built.empty()) return String::From(u"Invalid");
  built.Erase(0);
  return built;
}

Result<std::optional<EFI_GUID>> VendorAskedBy(const Invocation& call) {
  if (!call.HasFlag(u"-guid")) return std::optional<EFI_GUID>();
  const std::optional<TerminatedText> text = call.GetFlagValue(u"-guid");
  if (!text) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-guid");
  const Result<EFI_GUID> guid = text->size() == kGuidTextLength ? ParseGuidText(*text) : EFI_INVALID_PARAMETER;
  if (!guid) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *text);
  return std::optional(*guid);
}

}  // namespace lumvo::shell::commands::debug::devices
