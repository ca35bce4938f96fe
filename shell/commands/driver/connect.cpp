// connect: starts drivers on one controller, on all of them, or on the consoles.
#include "base/services/protocol.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/commands/driver/connection.h"
#include "uefi/protocol/device_path.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-c"}, {u"-r"}};

constexpr TerminatedText kName = u"connect";

// The driver may be null. A failure is named only if asked for, since most controllers have nothing new to connect.
bool ConnectOne(EFI_HANDLE controller, EFI_HANDLE driver, bool recursive, bool name_failure) {
  EFI_HANDLE drivers[] = {driver, nullptr};
  const EFI_STATUS status =
      BootServices().ConnectController(controller, driver == nullptr ? nullptr : drivers, nullptr, recursive);
  if (!EFI_ERROR(status) || name_failure) Print(kHandleResult, u"Connect", HandleToIndex(controller), status);
  return !EFI_ERROR(status);
}

bool ConnectEveryDevice(EFI_HANDLE driver, bool recursive) {
  bool connected = false;
  for (const EFI_HANDLE device : HandlesWith(EFI_DEVICE_PATH_PROTOCOL::kGuid).value_or(HandleList())) {
    connected |= ConnectOne(device, driver, recursive, false);
  }
  return connected;
}

Result<void> ConnectCommandHandler(const Invocation& call) {
  const size_t handles = call.Arguments().size();
  if (call.HasFlag(u"-c")) return handles > 0 || call.HasFlag(u"-r") ? call.TooManyArguments() : ConnectAllConsoles();
  return handles > 1 && call.HasFlag(u"-r") ? call.TooManyArguments() : ConnectAsCalled(call);
}

}  // namespace

Result<void> ConnectAsCalled(const Invocation& call) {
  EFI_HANDLE controller = TRY(ReadHandle(call, 1, kName));
  EFI_HANDLE driver = TRY(ReadHandle(call, 2, kName));
  if (driver != nullptr && !IsDriver(driver))
    return Fail(EFI_INVALID_PARAMETER, kHandleNotFound, kName, call.Arguments()[1]);
  if (driver == nullptr && controller != nullptr && IsDriver(controller)) std::swap(controller, driver);

  const bool recursive = call.HasFlag(u"-r");
  const bool connected = controller == nullptr ? ConnectEveryDevice(driver, recursive)
                                               : ConnectOne(controller, driver, recursive, driver != nullptr);
  return connected ? EFI_SUCCESS : Fail(EFI_DEVICE_ERROR, kNothingConnected);
}

constinit const Command kConnectCommand{kName, ConnectCommandHandler, kConnectManual, kFlags, AtMost(2)};

}  // namespace lumvo::shell::commands::driver
