// The line editor, scrolling back, paging and the break keys.
#include "tests/hosted/shell/core/programs.h"

namespace lumvo::tests {
namespace {

using namespace keys;

const std::string kPrompt = "FS0:\\>";

std::string CursorLine(RunningShell& shell) { return shell.Display().Row(shell.Display().CursorRow()); }

// Each row is typed on an empty line; the cursor is shown as '_' in front of its character.
void ExpectLines(RunningShell& shell, std::initializer_list<std::pair<std::string, std::string>> cases) {
  for (const auto& [typed, expected] : cases) {
    shell.Type(typed);
    std::string line = CursorLine(shell);
    line.resize(std::max(line.size(), shell.Display().CursorColumn()), ' ');
    EXPECT_EQ(line.insert(shell.Display().CursorColumn(), "_"), kPrompt + " " + expected)
        << testing::PrintToString(typed);
    shell.Type(kEscape);
    shell.Type(kEnter);
  }
}

TEST(ShellLineEditor, Edits) {
  RunningShell shell;
  ExpectLines(shell, {
                         {"ac" + kLeft + "b%N", "ab%N_c"},
                         {"abc" + kHome + kLeft + kBackspace + kDelete + kRight, "b_c"},
                         {"abc" + kLeft + kBackspace + kEnd + kRight + kDelete + Control('A'), "ac_"},
                         {"abc" + kHome + kInsert + "xy", "xy_c"},
                         {"ab" + kLeft + "yz" + kInsert + kHome + "w", "w_ayz"},
                     });
}

TEST(ShellLineEditor, WrapsAndScrollsWithALongLine) {
  RunningShell shell;
  shell.Type(std::string(30, '\r'));
  const std::string text(80 - kPrompt.size() - std::string(" echo ").size(), 'x');
  shell.Type("echo " + text + kLeft);
  EXPECT_EQ(std::pair(shell.Display().CursorRow(), shell.Display().CursorColumn()), std::pair(23UZ, 79UZ));
  shell.Type("ab" + kHome + " ");
  EXPECT_EQ(shell.Display().Row(23), kPrompt + "  echo " + text.substr(1));
  EXPECT_EQ(shell.Display().Row(24), "abx");
  EXPECT_TRUE(shell.Reply(kEnter).ends_with("\n" + text.substr(1) + "abx\n"));

  const size_t room = 24 * 80 - kPrompt.size() - std::string(" echo ").size() - 1;
  EXPECT_EQ(shell.Run("echo " + std::string(2000, 'y')), std::string(room, 'y') + "\n");
}

TEST(ShellLineEditor, RemembersThirtyTwoLines) {
  RunningShell shell;
  for (int number = 1; number <= 33; ++number) shell.Run("# " + std::to_string(number));
  ExpectLines(shell, {{"a longer line" + kUp, "# 33_"}, {kUp + kUp + kDown + kDown, "# 33_"}, {kDown, "# 2_"}});
  const std::string first_page = shell.Reply("unfinished" + Function(7));
  EXPECT_TRUE(first_page.contains("\n 1. # 2\n 2. # 3\n") &&
              first_page.ends_with("24. # 25\nPress ENTER to continue:"));
  EXPECT_TRUE(shell.Reply(kEnter).ends_with("32. # 33\n"));
}

TEST(ShellLineEditor, CompletesFileNames) {
  RunningShell shell({{"alpha.txt", ""}, {"also/in here", ""}, {"b c/d", ""}});
  ExpectLines(shell, {
                         {"ls al\t", "ls alpha.txt_"},
                         {"ls al\t\t", "ls also_"},
                         {"ls al\t\t\t", "ls alpha.txt_"},
                         {" CD \\a\t", " CD \\also_"},
                         {"ls fs0:\\also\\\t\t", "ls fs0:\\also\\\"in here\"_"},
                         {"ls b\t\\\t", "ls \"b c\"\\d_"},
                         {"ls \"also\\in \t", "ls \"also\\in here\"_"},
                         {"ls none\t", "ls none_"},
                     });
}

TEST(ShellConsole, ScrollsBackThroughThreeScreens) {
  RunningShell shell;
  shell.RunScript("for %n run (1 100)\necho %Hline:%N %n\nendfor");
  const std::string live = shell.Display().Text();
  shell.Type(kPageUp);
  EXPECT_EQ(shell.Display().Row(0), "line: 65");
  EXPECT_TRUE(shell.Display().CellOf("line: 65").bright);
  EXPECT_FALSE(shell.Display().CursorVisible());
  for (int page = 0; page < 9; ++page) shell.Type(kPageUp);
  shell.Type(kPageDown);
  EXPECT_EQ(shell.Display().Row(0), "line: 39");
  shell.Type("x" + kBackspace);
  EXPECT_EQ(shell.Display().Text(), live);
  EXPECT_TRUE(shell.Display().CursorVisible());

  shell.Run("cls");
  shell.Run("echo cleared");
  const std::string cleared = shell.Display().Text();
  shell.Type(kPageUp + kPageDown);
  EXPECT_EQ(shell.Display().Text(), cleared);
}

TEST(ShellConsole, BreaksPages) {
  const std::string question = "Press ENTER to continue or 'Q' break:";
  std::string text = std::string(100, 'w') + "\n";
  for (int number = 3; number <= 60; ++number) text += std::to_string(number) + "\n";
  RunningShell shell({{"long.txt", text}});
  shell.Run("type -b long.txt");
  EXPECT_EQ(shell.Display().Row(0), std::string(80, 'w'));
  EXPECT_EQ(shell.Display().Row(23), "24");
  EXPECT_EQ(shell.Display().Row(24), question);
  EXPECT_TRUE(shell.Reply(kEnter).ends_with("\n48\n" + question));
  EXPECT_EQ(shell.Reply("q"), "q\n");
  EXPECT_TRUE(shell.Run("type long.txt").contains("\n60\n"));
}

TEST(ShellConsole, BreakEndsEveryScript) {
  const Blob swallow =
      Program([](EFI_SHELL_PROTOCOL& shell, Parameters&) { return WaitForAny({shell.ExecutionBreak}).Status(); });
  RunningShell shell({{"swallow.efi", swallow}, {"endless.nsh", ":again\nswallow\ngoto again"}});
  shell.RunScript("endless\necho unreached");
  EXPECT_EQ(shell.Reply(Control('C')), "");
  ASSERT_TRUE(shell.IsAtPrompt());
  shell.Type(Control('C'));
  EXPECT_EQ(shell.RunScript("echo 1\necho 2"), "1\n2\n");
}

TEST(ShellConsole, OutputHaltsUntilAnotherKey) {
  RunningShell shell({{"endless.nsh", "@echo -off\n:again\necho tick\nstall 20000\ngoto again"}});
  const auto prints_after = [&shell](const std::string& key) {
    shell.Send(key);
    shell.RunFor(Milliseconds(200));
    const size_t printed = shell.Display().Transcript().size();
    shell.RunFor(Milliseconds(200));
    return shell.Display().Transcript().size() > printed;
  };
  EXPECT_TRUE(prints_after("endless\r"));
  EXPECT_FALSE(prints_after(Control('S')));
  EXPECT_FALSE(prints_after(Control('S')));
  EXPECT_TRUE(prints_after(" "));
  EXPECT_FALSE(prints_after(Control('C')));
  EXPECT_TRUE(shell.IsAtPrompt());
}

}  // namespace
}  // namespace lumvo::tests
