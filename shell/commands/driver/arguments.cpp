// Reads handles and languages.
#include "shell/commands/driver/arguments.h"

#include "base/services/protocol.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/inspector/relations.h"
#include "shell/lib/numbers.h"
#include "uefi/protocol/driver_binding.h"

namespace lumvo::shell::commands::driver {

Result<AsciiString> ReadLanguage(const Invocation& call) {
  const std::optional<TerminatedText> language = call.GetFlagValue(kLanguageFlag.name);
  if (!language && call.HasFlag(kLanguageFlag.name))
    return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, kLanguageFlag.name);
  return Narrow(language.value_or(u""));
}

Result<EFI_HANDLE> ReadHandle(const Invocation& call, size_t position, Text command) {
  const std::optional<TerminatedText> number = call.GetPositionalValue(position);
  if (!number) return EFI_HANDLE{};
  if (EFI_HANDLE handle = IndexToHandle(TextToUint64(*number, kHexadecimal).value_or(0))) return handle;
  return Fail(EFI_INVALID_PARAMETER, kHandleNotFound, command, *number);
}

Result<Combination> Combination::Read(const Invocation& call) {
  return Combination{TRY(ReadHandle(call, 1)), TRY(ReadHandle(call, 2)), TRY(ReadHandle(call, 3))};
}

Result<HandleList> Combination::DriversWith(std::span<const EFI_GUID> protocols) const {
  return driver == nullptr ? ListHandlesForProtocols(protocols) : HandleList::CopyOf({&driver, 1});
}

bool IsDriver(EFI_HANDLE handle) { return HasProtocol(handle, EFI_DRIVER_BINDING_PROTOCOL::kGuid); }

size_t CountChildrenOfDriver(EFI_HANDLE driver, const HandleList& controllers) {
  size_t count = 0;
  for (const EFI_HANDLE controller : controllers) count += ListChildrenOfDriver(driver, controller).size();
  return count;
}

EFI_STATUS StatusOfService(EFI_STATUS status) {
  const bool passed_on = !EFI_ERROR(status) || status == EFI_SECURITY_VIOLATION || status == EFI_INVALID_PARAMETER;
  return passed_on ? status : EFI_NOT_FOUND;
}

}  // namespace lumvo::shell::commands::driver
