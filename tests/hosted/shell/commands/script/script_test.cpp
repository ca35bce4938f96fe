// Loops, conditions, jumps and the ends of scripts.
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

struct ScriptCase {
  std::string text;
  std::string output;
  std::optional<SHELL_STATUS> last_error = SHELL_SUCCESS;  // Flow commands that fail leave it alone.
  std::string arguments = {};
};

void CheckScripts(RunningShell& shell, std::initializer_list<ScriptCase> cases) {
  for (const auto& [text, output, last_error, arguments] : cases) {
    EXPECT_EQ(shell.RunScript(text, arguments), output) << text;
    if (last_error) EXPECT_EQ(shell.LastError(), *last_error) << text;
  }
}

// A script ends at a flow command that fails.
std::string Aborted(const std::string& message, int line = 2) {
  return message + "\nScript Error Status: Aborted (line number " + std::to_string(line) + ")\n";
}

std::string Condition(const std::string& condition) {
  return "if " + condition + " then\necho yes\nelse\necho no\nendif";
}

TEST(ShellScripts, Loops) {
  RunningShell shell({{"a.nsh", ""}, {"b.nsh", ""}, {"c.txt", ""}, {"d/e.nsh", ""}});
  CheckScripts(shell, {
                          {"for %a in x \"y z\" w\necho [%a]\nendfor", "[x]\n[y z]\n[w]\n"},
                          {"for %a in *.nsh\necho %a\nendfor", "FS0:\\a.nsh\nFS0:\\b.nsh\nFS0:\\script.nsh\n"},
                          {"for %a in *.none\necho %a\nendfor", "*.none\n"},
                          {"for %n run (1 3)\necho %n\nendfor", "1\n2\n3\n"},
                          {"for %n run (3 1)\necho %n\nendfor", "3\n2\n1\n"},
                          {"for %n run (1 5 2)\necho %n\nendfor", "1\n3\n5\n"},
                          {"for %n run (-2 -3)\necho %n\nendfor", "-2\n-3\n"},
                          {"for %n run (5 5)\necho %n\nendfor", "5\n"},
                          {"for %n run (1 5 0)\necho %n\nendfor\necho after", "after\n"},
                          {"for %n run (1 999999 500000)\necho %n\nendfor", "1\n500001\n"},
                          {"for %a in 1 2\nfor %b in x y\necho %a%b\nendfor\nendfor", "1x\n1y\n2x\n2y\n"},
                          {"for %a in x\nendfor\necho [%a]", "[%a]\n"},
                          // A loop left by goto starts afresh when it is reached again.
                          {"for %n run (1 2)\nfor %m run (1 3)\nif %m == 2 then\ngoto next\nendif\necho %n.%m\n"
                           "endfor\n:next\nendfor",
                           "1.1\n2.1\n"},
                      });
  CheckScripts(
      shell,
      {
          {"for %n run (1 1000000)\nendfor", Aborted("The argument '(1 1000000)' is incorrect. Line: 2"), std::nullopt},
          {"for %n run (1 3\nendfor", Aborted("The argument '(1 3' is incorrect. Line: 2"), std::nullopt},
          {"for %n run (1 3 1 )\nendfor", Aborted("The argument '(1 3 1 )' is incorrect. Line: 2"), std::nullopt},
          {"for %ab in x\nendfor", Aborted("The script's Indexvar '%ab' is incorrect"), std::nullopt},
          {"for a in x\nendfor", Aborted("The script's Indexvar 'a' is incorrect"), std::nullopt},
          {"for %a on x\nendfor", Aborted("The argument 'on' is incorrect. Line: 2"), std::nullopt},
          {"for %a in x", Aborted("No matching 'EndFor' for 'For' statement found. Line: 2"), std::nullopt},
          {"for %a in\nendfor", Aborted("for: Too few arguments"), std::nullopt},
          {"endfor", Aborted("No matching 'For' for 'EndFor' statement found. Line: 2"), std::nullopt},
      });
  shell.Check({{"for %a in x", "The command 'for' is incorrect outside of a script\nCommand Error Status: Aborted\n"}});
}

TEST(ShellScripts, EndforLeavesTheLastErrorAlone) {
  RunningShell shell;
  CheckScripts(shell, {{"for %a in x\nls nosuch > nul\nendfor", "", SHELL_NOT_FOUND}});
}

TEST(ShellScripts, Conditions) {
  RunningShell shell({{"d/f.txt", ""}, {"tool.efi", ""}});
  for (const auto& [condition, holds] : std::initializer_list<std::pair<std::string, bool>>{
           {"abc == ABC", true},  // Both are hexadecimal numbers.
           {"abg == ABG", false},
           {"/i abg == ABG", true},
           {"/i abg ne ABG", false},
           {"/s abc == ABC", false},
           {"/i /s abc == ABC", true},
           {"10 gt 9", true},
           {"/s 10 gt 9", false},
           {"-1 ult 1", false},
           {"-1 lt 1", true},
           {"0x10 == 16", true},
           {"ff == 255", true},
           {"5 ge 5", true},
           {"5 le 4", false},
           {"2 uge 1", true},
           {"1 ule 1", true},
           {"a ugt b", false},
           {"a gtx 0", true},
           {"efierror(2) == 0x8000000000000002", true},
           {"pierror(1) == 0xA000000000000001", true},
           {"oemerror(1) == 0xC000000000000001", true},
           {"not 1 == 2", true},
           {"a == b or c == c", true},
           {"a == a or c == d", true},
           {"a == b and c == c", false},
           {"a == a and c == c", true},
           {"a == a and b == c or d == d", true},
           {"exist d\\f.txt", true},
           {"exists(d\\*.txt)", true},
           {"not exist nosuch", true},
           {"isint(0x1F)", true},
           {"isint(-12)", true},
           {"isint(1g)", false},
           {"available(tool.efi)", true},
           {"available(d)", false},
           {"profile(Debug1)", true},
           {"profile(Driver1)", true},
           {"profile(Debug)", false},
           // Words that merely begin like a keyword are operands.
           {"nothing == x", false},
           {"notice == notice", true},
           {"existing == existing", true},
           {"profiles == x", false},
           {"isinteger == isinteger", true},
           {"available1 == available1", true},
       }) {
    EXPECT_EQ(shell.RunScript(Condition(condition)), holds ? "yes\n" : "no\n") << condition;
    EXPECT_EQ(shell.LastError(), SHELL_SUCCESS) << condition;
  }
}

TEST(ShellScripts, RefusesBadConditions) {
  RunningShell shell;
  CheckScripts(
      shell,
      {
          {"if a == a then\necho x", Aborted("No matching 'EndIf' for 'If' statement found. Line: 2"), std::nullopt},
          {Condition("a zz b"), Aborted("Binary operator not found first in 'zz'"), std::nullopt},
          {Condition("a =="), Aborted("Syntax after analyzing a"), std::nullopt},
          {Condition("a == b c"), Aborted("Syntax after b"), std::nullopt},
          {Condition("isint 5"), Aborted("Syntax after analyzing isint"), std::nullopt},
          {Condition("efierror(x) == 1"), Aborted("Syntax after analyzing efierror"), std::nullopt},
          {"if a == a\nendif", Aborted("No matching 'Then' for 'If' statement found. Line: 2"), std::nullopt},
          {"if a == a then x\nendif", Aborted("if: Then cannot be followed by anything"), std::nullopt},
          {"if a\nendif", Aborted("if: Too few arguments"), std::nullopt},
          {"else\necho x", Aborted("No matching 'If' for 'Else' statement found. Line: 2"), std::nullopt},
          {"endif", Aborted("No matching 'If' for 'EndIf' statement found. Line: 2"), std::nullopt},
          {"if a == a then\nendif x", Aborted("if: Too many arguments", 3), std::nullopt},
      });
  shell.Check({{"if a == a then", "The command 'if' is incorrect outside of a script\nCommand Error Status: Aborted\n"},
               {"endif", "The command 'Endif' is incorrect outside of a script\nCommand Error Status: Aborted\n"}});
}

TEST(ShellScripts, NestedConditionsSkipToTheirOwnDepth) {
  RunningShell shell;
  const std::string script =
      "if %1 == 1 then\n"
      "  if %2 == 1 then\n    echo 11\n  else\n    echo 10\n  endif\n"
      "else\n"
      "  if %2 == 1 then\n    echo 01\n  else\n    echo 00\n  endif\n"
      "endif\necho end";
  for (const std::string arguments : {"0 0", "0 1", "1 0", "1 1"}) {
    EXPECT_EQ(shell.RunScript(script, arguments), std::string{arguments[0]} + std::string{arguments[2]} + "\nend\n");
  }
}

TEST(ShellScripts, JumpsShiftsAndExits) {
  RunningShell shell;
  CheckScripts(shell, {
                          {"goto b\n:a\necho a\ngoto c\n:b\necho b\ngoto a\n:c\necho c", "b\na\nc\n"},
                          {"goto nowhere\necho on",
                           Aborted("No matching ':nowhere' for 'Goto' statement found. Line: 2"), std::nullopt},
                          {"goto a b", Aborted("goto: Too many arguments"), std::nullopt},
                          {"goto", Aborted("goto: Too few arguments"), std::nullopt},
                          {"goto -x", Aborted("goto: Unknown flag - '-x'"), std::nullopt},
                          {"echo %0 %1 %2\nshift\necho %0 %1 %2", "FS0:\\script.nsh a b\na b \n", SHELL_SUCCESS, "a b"},
                          {"shift\necho on", "shift: Too few arguments\non\n", std::nullopt},
                          {"exit /b 3\necho on", "", SHELL_STATUS{3}},
                          {"exit /b 0x10", "", SHELL_STATUS{16}},
                          {"exit /b ab", "", SHELL_STATUS{0xAB}},
                          {"exit /b xyz", "exit: Invalid argument - 'xyz'\n", SHELL_INVALID_PARAMETER},
                          {"exit /c", "exit: Unknown flag - '/c'\n", SHELL_INVALID_PARAMETER},
                          {"stall", "stall: Too few arguments\n", SHELL_INVALID_PARAMETER},
                          {"stall 1 2", "stall: Too many arguments\n", SHELL_INVALID_PARAMETER},
                          {"stall x", "stall: Invalid argument - 'x'\n", SHELL_INVALID_PARAMETER},
                      });
  shell.Check({{"shift", "The command 'shift' is incorrect outside of a script\n"}});

  const uint64_t before = shell.Now();
  shell.Check({{"stall 1000000", ""}});
  EXPECT_GE(shell.Now() - before, Seconds(1));
}

TEST(ShellScripts, ExitEndsTheShell) {
  RunningShell shell;
  shell.Type("exit 5\r");
  EXPECT_EQ(shell.Finish(Seconds(1)), EFI_STATUS{5});
}

}  // namespace
}  // namespace lumvo::tests
