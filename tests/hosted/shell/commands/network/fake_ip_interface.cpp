// What the shell's network tests share beside the fake interfaces: running a line to its end, and the pool it leaves.
#include "tests/hosted/shell/commands/network/fake_ip_interface.h"

#include <regex>

namespace lumvo::tests {

std::string RunToPrompt(RunningShell& shell, std::string_view line) {
  std::string output = shell.Run(line);
  for (const uint64_t end = shell.Now() + Seconds(120); !shell.IsAtPrompt() && shell.Now() < end;) {
    output += shell.Reply("");
  }
  return output;
}

std::string RunToPromptUntimed(RunningShell& shell, std::string_view line) {
  static const std::regex kTimes("[0-9]+~[0-9]+ms|time [0-9]+ms");
  return std::regex_replace(RunToPrompt(shell, line), kTimes, "T");
}

size_t PoolAfterRunning(RunningShell& shell, std::u16string_view line) {
  const std::u16string command(line);
  EFI_STATUS status = EFI_SUCCESS;
  const EFI_HANDLE parent = ImageHandle();
  Ignore(shell.Protocol().Execute(&parent, command.c_str(), nullptr, &status));
  return shell.PoolInUse();
}

size_t LeakUnderFailedAllocations(RunningShell& shell, std::u16string_view line) {
  const size_t pool = PoolAfterRunning(shell, line);
  shell.FailEachAllocation([&] { PoolAfterRunning(shell, line); });
  return PoolAfterRunning(shell, line) - pool;
}

}  // namespace lumvo::tests
