// stall: waits for a number of microseconds.
#include "shell/commands/script/commands.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::script {
namespace {

Result<void> StallCommandHandler(const Invocation& call) {
  const Text text = call.Arguments()[0];
  const Result<uint64_t> microseconds = TextToUint64(text);
  if (!microseconds) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
  return EFI_ERROR(BootServices().Stall(*microseconds)) ? call.Fail(EFI_DEVICE_ERROR, kStallFailed) : EFI_SUCCESS;
}

}  // namespace

constinit const Command kStallCommand{.name = u"stall",
                                      .handler = StallCommandHandler,
                                      .manual = kStallManual,
                                      .arguments = Exactly(1),
                                      .affects_last_error = false};

}  // namespace lumvo::shell::commands::script
