// unload: removes a driver's image from memory.
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/inspector/guid_names.h"
#include "shell/lib/prompt.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-n"}, {u"-v"}, {u"-verbose"}};

Result<void> UnloadCommandHandler(const Invocation& call) {
  const EFI_HANDLE image = TRY(ReadHandle(call));
  const size_t number = HandleToIndex(image);
  if (call.HasFlag(u"-v") || call.HasFlag(u"-verbose")) {
    if (const Result<String> dump = DumpProtocolInfo(image, EFI_LOADED_IMAGE_PROTOCOL::kGuid, true))
      Print(u"%s\r\n", *dump);
  }
  if (!call.HasFlag(u"-n")) {
    Print(kUnloadQuestion, number);
    const Result<UserResponse> response = AskUserResponse(PromptKind::kYesNo);
    if (!response || *response != UserResponse::kYes) return StatusOfService(response.Status());
  }
  const EFI_STATUS status = BootServices().UnloadImage(image);
  Print(kHandleResult, u"Unload", number, status);
  return StatusOfService(status);
}

}  // namespace

constinit const Command kUnloadCommand{u"unload", UnloadCommandHandler, kUnloadManual, kFlags, Exactly(1)};

}  // namespace lumvo::shell::commands::driver
