// A hosted machine whose shell waits at its prompt, in the root of the first disk.
//
//   RunningShell shell({{"a.txt", "text"}});
//   shell.Check({
//       {"type a.txt", "text\n"},
//       {"type b.txt", "type: Cannot open file - 'b.txt'\n", SHELL_NOT_FOUND},
//   });
#pragma once

#include <source_location>

#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/shell.h"

void PrintTo(SHELL_STATUS status, std::ostream* stream);

namespace lumvo::tests {

struct ShellStep {
  std::string line;
  std::optional<std::string> output = {};  // All of it; nothing where it does not matter.
  std::optional<SHELL_STATUS> last_error = {};
  std::source_location place = std::source_location::current();
};

class RunningShell : public Machine {
 public:
  // There is a first disk even without files. Further disks have their mappings after "map -r".
  explicit RunningShell(Files files = {}, std::u16string_view options = {});
  RunningShell(MachineOptions machine, std::u16string_view options);

  // Starts the shell again after Restart.
  void StartShell(std::u16string_view options = {});

  // Types a line, and gives what it prints up to the next prompt, or up to a question. Lines end in "\n", and are whole
  // even where the screen wraps them.
  std::string Run(std::string_view line);

  // The same for the keys that answer a question.
  std::string Reply(std::string_view keys);

  // Runs the text as "script.nsh", without echoing its lines.
  std::string RunScript(std::string_view text, std::string_view arguments = {});

  void Check(std::initializer_list<ShellStep> steps);

  bool IsAtPrompt() const;
  SHELL_STATUS LastError();

  // The numbers of handles move whenever the core gets another part. A test writes them in braces as they are on a
  // machine whose first disk is handle 12, "{14}", with as many hexadecimal digits as the shell shows; this gives the
  // text with the numbers of this machine.
  std::string Handles(std::string_view text);

  // Nothing for a variable that is not set.
  std::optional<std::string> Variable(std::string_view name);

  EFI_SHELL_PROTOCOL& Protocol();

 private:
  std::optional<int> handle_shift_;
};

// The bytes of a UCS-2 text file, with its mark.
std::string UnicodeFile(std::string_view utf8);

}  // namespace lumvo::tests
