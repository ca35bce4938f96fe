// Puts the shell's two protocols in the place of any older shell's, for as long as this lives.
#pragma once

#include "base/services/event.h"
#include "base/services/protocol.h"
#include "uefi/protocol/shell_parameters.h"

namespace lumvo::shell::core {

class ShellInstallation {
 public:
  ShellInstallation() = default;
  ShellInstallation(const ShellInstallation&) = delete;
  ~ShellInstallation();

  // A shell that was given parameters takes its streams from them; any other is the root shell, and has the keyboard.
  Result<void> InstallParameters(SHELL_FILE_HANDLE keyboard);

  // Takes over every instance in the system, so that no program finds another shell.
  Result<void> InstallShellProtocol();

 private:
  struct ReplacedShellProtocol {
    EFI_HANDLE handle;
    const EFI_GUID* guid;
    const void* older;
    const void* own;
  };

  Result<void> Replace(EFI_HANDLE handle, const EFI_GUID& guid, const void* own);

  Event execution_break_;
  Vector<ReplacedShellProtocol> replaced_;
  InstalledProtocols parameters_;
  InstalledProtocols shell_;
};

}  // namespace lumvo::shell::core
