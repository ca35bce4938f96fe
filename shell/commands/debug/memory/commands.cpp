// What the shell registers of this family.
#include "shell/commands/debug/memory/commands.h"

#include "base/services/protocol.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

constexpr const Command* kCommands[] = {&kDmemCommand, &kMemmapCommand, &kMmCommand, &kPciCommand};

}  // namespace

constinit const CommandSet kCommandSet = DebugFamily("7C0B8D4E-5A21-4F63-9E1D-B2A6C48F3E90"_guid, texts, kCommands);

Result<Vector<EFI_HANDLE>> ListRootBridges(const Invocation& call) {
  Result<Vector<EFI_HANDLE>> handles = HandlesWith(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL::kGuid);
  if (!handles && handles.error() == EFI_OUT_OF_RESOURCES) return call.Fail(EFI_OUT_OF_RESOURCES, kOutOfMemory);
  if (!handles || handles->empty()) return call.Fail(EFI_NOT_FOUND, kNoRootBridge);
  return handles;
}

}  // namespace lumvo::shell::commands::debug::memory
