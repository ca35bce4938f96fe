// getmtc: prints the firmware's monotonic counter.
#include "shell/commands/console/commands.h"

namespace lumvo::shell::commands::console {
namespace {

Result<void> GetmtcCommandHandler(const Invocation& /*call*/) {
  uint64_t count = 0;
  const EFI_STATUS status = BootServices().GetNextMonotonicCount(&count);
  if (EFI_ERROR(status)) return status == EFI_SECURITY_VIOLATION ? status : EFI_DEVICE_ERROR;
  Print(kCounterLine, count);
  return {};
}

}  // namespace

constinit const Command kGetmtcCommand{u"getmtc", GetmtcCommandHandler, kGetmtcManual, {}, Exactly(0)};

}  // namespace lumvo::shell::commands::console
