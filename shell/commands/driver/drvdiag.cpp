// drvdiag: lists or runs the diagnostics of drivers, for their controllers and the children of those.
#include "base/services/language.h"
#include "base/services/protocol.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/inspector/relations.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-c"}, {u"-s"}, {u"-e"}, {u"-m"}, kLanguageFlag};

constexpr struct {
  Text flag;
  EFI_DRIVER_DIAGNOSTIC_TYPE type;
} kModes[] = {
    {u"-s", EfiDriverDiagnosticTypeStandard},
    {u"-e", EfiDriverDiagnosticTypeExtended},
    {u"-m", EfiDriverDiagnosticTypeManufacturing},
};

struct Request {
  std::optional<EFI_DRIVER_DIAGNOSTIC_TYPE> mode;  // Nothing only lists.
  AsciiString language;
  Combination selection;
  bool all_children = false;
};

Result<Request> ReadRequest(const Invocation& call) {
  Request request{.all_children = call.HasFlag(u"-c")};
  for (const auto& [flag, type] : kModes) {
    if (call.HasFlag(flag) && std::exchange(request.mode, type)) return call.TooManyArguments();
  }
  request.language = TRY(ReadLanguage(call));
  request.selection = TRY(Combination::Read(call));
  if (request.all_children && request.selection.child != nullptr) return EFI_INVALID_PARAMETER;
  return request;
}

template <class Diagnostics>
EFI_STATUS RunWith(const Request& request, Combination target, LanguageCodes codes) {
  Diagnostics* diagnostics = TRY(ProtocolOn<Diagnostics>(target.driver));
  const AsciiString language =
      TRY(PickPlatformLanguage(TerminatedAscii(diagnostics->SupportedLanguages), request.language, codes));
  EFI_GUID* error_type = nullptr;
  size_t size = 0;
  CHAR16* report = nullptr;
  const EFI_STATUS status = diagnostics->RunDiagnostics(diagnostics, target.controller, target.child, *request.mode,
                                                        language.CString(), &error_type, &size, &report);
  PoolRelease(report);
  return status;
}

// The form of a language says which of the two protocols it is meant for.
EFI_STATUS RunDiagnostics(const Request& request, Combination target) {
  const bool use_tags = request.language.empty() ? HasProtocol(target.driver, EFI_DRIVER_DIAGNOSTICS2_PROTOCOL::kGuid)
                                                 : CharAt(request.language.View(), 2) == '-';
  return use_tags ? RunWith<EFI_DRIVER_DIAGNOSTICS2_PROTOCOL>(request, target, LanguageCodes::kRfc4646)
                  : RunWith<EFI_DRIVER_DIAGNOSTICS_PROTOCOL>(request, target, LanguageCodes::kIso6392);
}

Result<void> Diagnose(const Request& request, Combination target) {
  const size_t driver = HandleToIndex(target.driver);
  const size_t controller = HandleToIndex(target.controller);
  const size_t child = HandleToIndex(target.child);
  if (!request.mode) {
    Print(kDiagnosticsCombination, driver, controller, child);
    return {};
  }
  const EFI_STATUS status = RunDiagnostics(request, target);
  Print(kCombinationResult, u"DrvDiag", driver, controller, child, status);
  return StatusOfService(status);
}

Result<Vector<Combination>> CombinationsOf(EFI_HANDLE driver, const Request& request) {
  const Combination& selection = request.selection;
  const HandleList controllers = TRY(selection.controller == nullptr ? ListManagedControllers(driver)
                                                                     : HandleList::CopyOf({&selection.controller, 1}));
  Vector<Combination> combinations;
  for (const EFI_HANDLE controller : controllers) {
    const HandleList children = request.all_children ? ListChildrenOfDriver(driver, controller) : HandleList();
    if (children.empty()) TRY(combinations.Append({driver, controller, selection.child}));
    for (const EFI_HANDLE child : children) TRY(combinations.Append({driver, controller, child}));
  }
  return combinations;
}

EFI_STATUS FailWithoutDiagnostics(const Invocation& call) {
  Print(kProtocolNotFound, call.Name(), u"gEfiDriverDiagnosticsProtocolGuid", EFI_DRIVER_DIAGNOSTICS_PROTOCOL::kGuid);
  return call.Fail(EFI_NOT_FOUND, kProtocolNotFound, u"gEfiDriverDiagnostics2ProtocolGuid",
                   EFI_DRIVER_DIAGNOSTICS2_PROTOCOL::kGuid);
}

Result<void> DrvdiagCommandHandler(const Invocation& call) {
  const Request request = TRY(ReadRequest(call));
  const HandleList drivers = TRY(request.selection.DriversWith(kDiagnosticsProtocols));
  if (drivers.empty()) return FailWithoutDiagnostics(call);
  if (!request.mode) Print(kDiagnosticsHeading);
  Result<void> last_failure;
  for (const EFI_HANDLE driver : drivers) {
    const Vector<Combination> combinations = TRY(CombinationsOf(driver, request));
    if (!request.mode) {
      Print(kDiagnosticsDriver, HandleToIndex(driver));
      combinations.empty() ? Print(kNoControllers) : Print(u"\r\n");
    }
    for (const Combination& target : combinations) {
      TRY(CheckBreak());
      if (const Result<void> outcome = Diagnose(request, target); !outcome) last_failure = outcome;
    }
  }
  return last_failure;
}

}  // namespace

constinit const Command kDrvdiagCommand{u"drvdiag", DrvdiagCommandHandler, kDrvdiagManual, kFlags, AtMost(3)};

}  // namespace lumvo::shell::commands::driver
