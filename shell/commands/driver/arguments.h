// The handle and language arguments of the driver commands, and what else they share.
#pragma once

#include "shell/lib/command.h"
#include "shell/lib/inspector/handles.h"
#include "uefi/protocol/driver_configuration.h"
#include "uefi/protocol/driver_diagnostics.h"

namespace lumvo::shell::commands::driver {

inline constexpr CommandFlagEntry kLanguageFlag{u"-l", CommandFlagKind::kValue};

inline constexpr EFI_GUID kConfigurationProtocols[] = {EFI_DRIVER_CONFIGURATION_PROTOCOL::kGuid,
                                                       EFI_DRIVER_CONFIGURATION2_PROTOCOL::kGuid};
inline constexpr EFI_GUID kDiagnosticsProtocols[] = {EFI_DRIVER_DIAGNOSTICS_PROTOCOL::kGuid,
                                                     EFI_DRIVER_DIAGNOSTICS2_PROTOCOL::kGuid};

// The value of -l; empty without the flag.
Result<AsciiString> ReadLanguage(const Invocation& call);

// The handle whose hexadecimal number is at a position, or null if nothing is there. A complaint names the command.
Result<EFI_HANDLE> ReadHandle(const Invocation& call, size_t position, Text command);
inline Result<EFI_HANDLE> ReadHandle(const Invocation& call, size_t position = 1) {
  return ReadHandle(call, position, call.Name());
}

// A driver, one of its controllers and a child of that; null stands for all.
struct Combination {
  static Result<Combination> Read(const Invocation& call);

  // The driver or, without one, all that have one of the protocols.
  Result<HandleList> DriversWith(std::span<const EFI_GUID> protocols) const;

  EFI_HANDLE driver = nullptr;
  EFI_HANDLE controller = nullptr;
  EFI_HANDLE child = nullptr;
};

bool IsDriver(EFI_HANDLE handle);

// How many children the driver has created, on all of these controllers.
size_t CountChildrenOfDriver(EFI_HANDLE driver, const HandleList& controllers);

// A yes or no in a line of a listing, or in a standard-format record.
constexpr CHAR16 Mark(bool set, bool in_record) { return in_record ? (set ? u'Y' : u'N') : (set ? u'X' : u'-'); }

// The command's status for that of a boot service or driver.
EFI_STATUS StatusOfService(EFI_STATUS status);

inline Text TextOr(const Result<String>& text [[clang::lifetimebound]], Text otherwise) {
  return text ? text->View() : otherwise;
}

}  // namespace lumvo::shell::commands::driver
