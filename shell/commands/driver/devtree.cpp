// devtree: prints the controllers as a tree.
#include "base/services/protocol.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/break.h"
#include "shell/lib/inspector/component_names.h"
#include "shell/lib/inspector/relations.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/loaded_image.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-d"}, kLanguageFlag};

constexpr size_t kIndentPerLevel = 2;

// A faulty driver can make a controller its own descendant.
constexpr size_t kDepthLimit = 32;

struct Naming {
  EFI_SHELL_DEVICE_NAME_FLAGS flags;
  AsciiText language;
};

Result<void> PrintDeviceSubtree(EFI_HANDLE device, Naming naming, size_t depth) {
  TRY(CheckBreak());
  if (IsDriver(device) || HasProtocol(device, EFI_LOADED_IMAGE_PROTOCOL::kGuid)) return {};
  if (depth == kDepthLimit) return EFI_OUT_OF_RESOURCES;
  Print(u"%*s ", depth * kIndentPerLevel, u"");
  Print(kTreeLine, HandleToIndex(device),
        TextOr(GetDeviceNameService(device, naming.flags, naming.language), u"Unknown"));
  for (const EFI_HANDLE child : ListChildControllers(device)) TRY(PrintDeviceSubtree(child, naming, depth + 1));
  return {};
}

bool IsRoot(EFI_HANDLE handle) {
  return HasProtocol(handle, EFI_DEVICE_PATH_PROTOCOL::kGuid) && ListParentControllers(handle).empty();
}

Result<void> DevtreeCommandHandler(const Invocation& call) {
  const AsciiString language = TRY(ReadLanguage(call));
  const Naming naming{call.HasFlag(u"-d") ? EFI_DEVICE_NAME_USE_DEVICE_PATH : kAnyDeviceName, language};
  if (const EFI_HANDLE device = TRY(ReadHandle(call))) return PrintDeviceSubtree(device, naming, 0);
  Result<void> outcome;
  for (const EFI_HANDLE handle : TRY(ListNumberedHandles())) {
    if (IsRoot(handle)) outcome = PrintDeviceSubtree(handle, naming, 0);
  }
  return outcome;
}

}  // namespace

constinit const Command kDevtreeCommand{u"devtree", DevtreeCommandHandler, kDevtreeManual, kFlags, AtMost(1)};

}  // namespace lumvo::shell::commands::driver
