// The shell with its sets of commands.
#include "shell/commands/boot/commands.h"
#include "shell/commands/console/commands.h"
#include "shell/commands/debug/devices/commands.h"
#include "shell/commands/debug/editors/commands.h"
#include "shell/commands/debug/family.h"
#include "shell/commands/debug/files/commands.h"
#include "shell/commands/debug/memory/commands.h"
#include "shell/commands/debug/smbios/commands.h"
#include "shell/commands/driver/commands.h"
#include "shell/commands/files/commands.h"
#include "shell/commands/network/commands.h"
#include "shell/commands/script/commands.h"
#include "shell/core/entry.h"

namespace lumvo {

EFI_STATUS Main() {
  using namespace shell::commands;
  // In the order of registration, which is that of the names in the "profiles" variable.
  const std::initializer_list<const shell::CommandSet*> command_sets = {
      &files::kCommandSet,          &script::kCommandSet,       &console::kCommandSet,
      &driver::kCommandSet,         &debug::kCommandSet,        &debug::devices::kCommandSet,
      &debug::editors::kCommandSet, &debug::files::kCommandSet, &debug::memory::kCommandSet,
      &debug::smbios::kCommandSet,  &boot::kCommandSet,         &network::kCommandSet,
      &network::kIpv6CommandSet,
  };
  return shell::core::ShellMainEntry(command_sets);
}

}  // namespace lumvo
