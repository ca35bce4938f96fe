// openinfo: shows who has opened the protocols of a handle.
#include "base/services/protocol.h"
#include "shell/commands/driver/arguments.h"
#include "shell/commands/driver/commands.h"
#include "shell/lib/inspector/component_names.h"
#include "shell/lib/inspector/guid_names.h"

namespace lumvo::shell::commands::driver {
namespace {

Text MannerOf(uint32_t attributes) {
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL: return u"HandProt ";
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL: return u"GetProt  ";
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: return u"TestProt ";
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER: return u"Child    ";
    case EFI_OPEN_PROTOCOL_BY_DRIVER: return u"Driver   ";
    case EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"Exclusive";
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE: return u"DriverEx ";
    default: return u"Unknown  ";
  }
}

Result<void> PrintOpenings(EFI_HANDLE handle, const EFI_GUID& protocol) {
  for (const auto& opening : TRY(OpenersOf(handle, protocol))) {
    const size_t agent = HandleToIndex(opening.AgentHandle);
    const Result<String> name = DriverNameOf(opening.AgentHandle);
    const CHAR16* agent_name = name ? name->CString() : nullptr;
    if (const size_t controller = HandleToIndex(opening.ControllerHandle); controller != 0) {
      Print(kOpeningForController, agent, controller, opening.OpenCount, MannerOf(opening.Attributes), agent_name);
    } else {
      Print(kOpening, agent, opening.OpenCount, MannerOf(opening.Attributes), agent_name);
    }
  }
  return {};
}

Result<void> PrintProtocols(EFI_HANDLE handle) {
  Result<void> last;
  for (const EFI_GUID* protocol : TRY(ProtocolsOn(handle))) {
    const Result<String> name = NameOfGuid(*protocol);
    if (!name) continue;
    Print(u"%H%s%N\r\n", *name);
    last = PrintOpenings(handle, *protocol);
  }
  return last;
}

Result<void> OpeninfoCommandHandler(const Invocation& call) {
  const EFI_HANDLE handle = TRY(ReadHandle(call));
  Print(kOpenedHandle, HandleToIndex(handle), handle);
  return PrintProtocols(handle) ? EFI_SUCCESS : call.Fail(EFI_NOT_FOUND, kHandleNotFound, call.Arguments()[0]);
}

}  // namespace

constinit const Command kOpeninfoCommand{u"openinfo", OpeninfoCommandHandler, kOpeninfoManual, {}, Exactly(1)};

}  // namespace lumvo::shell::commands::driver
