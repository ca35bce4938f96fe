// disconnect: stops drivers on one controller or on all of them.
#include "base/services/protocol.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/commands/driver/connection.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-r"}, {u"-nc"}};

constexpr TerminatedText kName = u"disconnect";
constexpr size_t kMostHandles = 3;

Result<void> DisconnectEverything(bool keep_consoles) {
  for (const EFI_HANDLE handle : TRY(ListAllHandles()))
    Ignore(BootServices().DisconnectController(handle, nullptr, nullptr));
  if (keep_consoles) Ignore(ConnectAllConsoles());
  return {};
}

Result<void> DisconnectOne(const Invocation& call) {
  const EFI_HANDLE controller = TRY(ReadHandle(call, 1, kName));
  const EFI_HANDLE driver = TRY(ReadHandle(call, 2, kName));
  const EFI_HANDLE child = TRY(ReadHandle(call, 3, kName));
  // Taken first, because a handle that goes loses its number.
  const size_t controller_number = HandleToIndex(controller);
  const size_t driver_number = HandleToIndex(driver);
  const size_t child_number = HandleToIndex(child);
  if (driver != nullptr && !IsDriver(driver))
    return Fail(EFI_INVALID_PARAMETER, kWrongKindOfHandle, kName, driver_number, u"driver handle");

  const EFI_STATUS status = BootServices().DisconnectController(controller, driver, child);
  Print(kCombinationResult, u"Disconnect", controller_number, driver_number, child_number, status);
  return StatusOfService(status);
}

Result<void> DisconnectCommandHandler(const Invocation& call) { return DisconnectAsCalled(call); }

}  // namespace

Result<void> DisconnectAsCalled(const Invocation& call) {
  const size_t handles = call.Arguments().size();
  if (call.HasFlag(u"-r")) {
    return handles > 0 ? Fail(EFI_INVALID_PARAMETER, kTooManyArguments, kName)
                       : DisconnectEverything(!call.HasFlag(u"-nc"));
  }
  if (handles == 0 || call.HasFlag(u"-nc")) return Fail(EFI_INVALID_PARAMETER, kTooFewArguments, kName);
  return handles > kMostHandles ? Fail(EFI_INVALID_PARAMETER, kTooManyArguments, kName) : DisconnectOne(call);
}

constinit const Command kDisconnectCommand{kName, DisconnectCommandHandler, kDisconnectManual, kFlags};

}  // namespace lumvo::shell::commands::driver
