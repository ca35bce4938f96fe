// Installs the shell's protocols, and gives the older ones their places back.
#include "shell/core/installation.h"

#include "shell/core/protocol.h"
#include "shell/core/state.h"
#include "shell/lib/break.h"
#include "shell/lib/special_files.h"
#include "shell/lib/streams.h"

namespace lumvo::shell::core {

Result<void> ShellInstallation::InstallParameters(SHELL_FILE_HANDLE keyboard) {
  const auto parent = ProtocolOn<EFI_SHELL_PARAMETERS_PROTOCOL>(ImageHandle());
  EFI_SHELL_PARAMETERS_PROTOCOL& own = OwnParameters();
  state.root_shell = !parent;
  own.StdIn = parent ? (*parent)->StdIn : keyboard;
  own.StdOut = parent ? (*parent)->StdOut : StdOutFile();
  own.StdErr = parent ? (*parent)->StdErr : StdErrFile();
  if (parent) {
    // The shells and programs that are waiting for this one are on the same stack, and each has parameters.
    constexpr size_t kLinesPerCaller = 4;
    state.line_depth = kLinesPerCaller * (TRY(HandlesWith(EFI_SHELL_PARAMETERS_PROTOCOL::kGuid)).size() - 1);
    return Replace(ImageHandle(), EFI_SHELL_PARAMETERS_PROTOCOL::kGuid, &own);
  }
  parameters_ = TRY(InstalledProtocols::Install(ImageHandle(), {&own}));
  return {};
}

Result<void> ShellInstallation::InstallShellProtocol() {
  execution_break_ = TRY(Event::Create());
  OwnShellProtocol().ExecutionBreak = execution_break_.Get();
  SetExecutionBreakEvent(execution_break_.Get());

  const Vector<EFI_HANDLE> handles = TRY(HandlesWith(EFI_SHELL_PROTOCOL::kGuid));
  for (EFI_HANDLE handle : handles) {
    const Result<void> replaced = Replace(handle, EFI_SHELL_PROTOCOL::kGuid, &OwnShellProtocol());
    if (replaced.Status() == EFI_OUT_OF_RESOURCES) return replaced;
  }
  if (handles.empty()) shell_ = TRY(InstalledProtocols::Install(ImageHandle(), {&OwnShellProtocol()}));
  return {};
}

Result<void> ShellInstallation::Replace(EFI_HANDLE handle, const EFI_GUID& guid, const void* own) {
  const void* older = TRY(ProtocolOn(handle, guid));
  TRY(replaced_.Reserve(replaced_.size() + 1));
  TRY(BootServices().ReinstallProtocolInterface(handle, &guid, older, own));
  return replaced_.Append({handle, &guid, older, own});
}

ShellInstallation::~ShellInstallation() {
  for (const auto& [handle, guid, older, own] : replaced_) {
    Ignore(BootServices().ReinstallProtocolInterface(handle, guid, own, older));
  }
  SetExecutionBreakEvent(nullptr);
}

}  // namespace lumvo::shell::core
