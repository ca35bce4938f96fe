// The shell with its sets of commands.
#include "shell/core/entry.h"

namespace lumvo {

EFI_STATUS Main() {
  // In the order of registration, which is that of the names in the "profiles" variable.
  const std::initializer_list<const shell::CommandSet*> command_sets = {};
  return shell::core::ShellMainEntry(command_sets);
}

}  // namespace lumvo
