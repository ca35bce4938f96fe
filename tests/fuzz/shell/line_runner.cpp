// Command lines for a shell whose one command copies its input and arguments to its output, on a scratch disk.
#include "shell/core/line_runner.h"

#include "shell/core/console/core.texts.h"
#include "shell/core/console/line_editor.h"
#include "shell/core/entry.h"
#include "shell/lib/text_file.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

using namespace lumvo;
using namespace lumvo::shell;

namespace {

// Input is read only when it is piped or redirected, since reading from the keyboard would wait
// for keys that never come. The arguments after the command's name follow, one to a line.
Result<void> Say(const Invocation& call) {
  if (!core::IsKeyboard(StdIn())) TRY(WriteToStdOut(TRY(ReadText(StdIn()))));
  for (const Text argument : call.Argv().subspan(1)) Print(u"%s\n", argument);
  return {};
}

constinit TextTable say_texts(Bytes{});
const Command kSay{.name = u"say", .handler = Say, .manual = {}, .parsing = Parsing::kNone};
const Command* const kCommands[] = {&kSay};
// The alias covers a pipe inside an expansion: the first command prints "a", and the second, which
// has no arguments, copies it from its input.
const AliasEntry kAliases[] = {{u"twice", u"say a | say"}};
const CommandSet kSet{{1, 2, 3, {}}, say_texts, {}, {}, {}, kCommands, kAliases};
const CommandSet* const kSets[] = {&kSet};

tests::Machine& StartedMachine() {
  // One script passes its parameters on as commands, and the other calls itself, so the input can
  // reach substitution and recursion. The machine is static and serves every input.
  static tests::Machine& machine =
      *new tests::Machine({.files = {{"s.nsh", "say %1\n@%2 %3"}, {"r.nsh", "@r"}, {"d/a", "text"}}});
  say_texts = TextTable(core::texts.Packages());
  machine.Launch([] { Ignore(core::ShellMainEntry(kSets)); });
  tests::Require(machine.Expect("Shell> "));
  return machine;
}

}  // namespace

FUZZ(input) {
  [[maybe_unused]] static tests::Machine& machine = StartedMachine();
  // Both structures are copied before the lines run and compared afterwards, so redirections and
  // nested commands must put back what they replaced.
  const EFI_SYSTEM_TABLE table = SystemTable();
  const EFI_SHELL_PARAMETERS_PROTOCOL parameters = OwnParameters();
  // The disk is selected first, so that relative names do not depend on where an earlier input
  // left the shell.
  const std::u16string text = u"fs0:\n" + tests::WideText(input);
  for (Text rest = text; !rest.empty();) Ignore(core::DispatchCommandLine(ReadTextLine(rest)));
  tests::Require(BytesEqual(BytesOf(table), BytesOf(SystemTable())) &&
                 BytesEqual(BytesOf(parameters), BytesOf(OwnParameters())));
}
