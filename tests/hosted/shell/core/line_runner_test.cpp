// Command lines: comments, aliases, variables, what the first word names, and scripts.
#include "tests/hosted/shell/core/programs.h"
#include "uefi/protocol/shell_dynamic_command.h"

namespace lumvo::tests {
namespace {

TEST(ShellLines, AreExpanded) {
  RunningShell shell;
  shell.Check({
      {"  # nothing", ""},
      {"echo a^#b \"c#d\"", "Command Error Status: Invalid Parameter\n"},
      {"echo a^#b c #d", "a#b c\n"},
      {"set -v first ^%later^%^%later^%"},
      {"set -v later " + std::string(200, 'x')},
      {"echo %first%", std::string(400, 'x') + "\n"},
      {"echo [%unset%] ^%later^% %1x% %%", "[] %later% %1x% %%\n"},
      {"alias -v Greet \"echo hello\""},
      {"GREET you", "hello you\n"},
      {"alias -v twice greet"},
      {"twice", NotRecognized("greet"), SHELL_NOT_FOUND},
      {"echo a%Hb", "ab\n", SHELL_NOT_FOUND},
  });
  EXPECT_EQ(shell.Variable("debuglasterror"), "0xE");
  EXPECT_TRUE(shell.Display().At(shell.Display().CursorRow() - 1, 1).bright);
  EXPECT_EQ(shell.Run("dir -?"), shell.Run("help ls"));
}

TEST(ShellLines, ChangeAndLoseTheCurrentDirectory) {
  RunningShell shell({{"a[1]/inside", ""}, {"a1/other", ""}, {"gone/", ""}});
  shell.AddDiskWith({});
  shell.Check({
      {"map -r"},
      {"fs9:", "'fs9:' is not a valid mapping.\n"},
      {"fs0:a:", NotRecognized("fs0:a:")},
      {"cd a[1]"},
      {"fs1: ignored"},
      {"cd", "FS1:\n"},
      {"fs0:"},
      {"attrib *i*", "Attrib:  A    inside\n"},
      {"cd \\gone"},
  });
  ASSERT_OK(shell.Protocol().DeleteFileByName(u"fs0:\\gone"));
  shell.Run("echo x");
  EXPECT_EQ(shell.Variable("cwd"), std::nullopt);
  shell.Run("fs0:");
  EXPECT_EQ(shell.Variable("cwd"), "FS0:");
}

TEST(ShellLines, FindAndStartPrograms) {
  RunningShell shell({{"t.efi", ArgumentsProgram()},
                      {"t.man", ".TH t 0 \"test\"\n.SH NAME\nShows its arguments.\n"},
                      {"efi/tools/failing.efi", ArgumentsProgram(EFI_ACCESS_DENIED)},
                      {"both.nsh", "@echo script"},
                      {"both.efi", ArgumentsProgram()},
                      {"z", ArgumentsProgram()},
                      {"junk.efi", "MZ"},
                      {"driver.efi", ImageOf([](auto...) -> EFI_STATUS { throw "started"; }, ImageKind::kDriver)}});
  shell.Check({
      {"t a\"b c\"d x^ y ^#", "[FS0:\\t.EFI][ab cd][x y][#]\n", SHELL_SUCCESS},
      {"t -?", "Shows its arguments.\n"},
      {"failing", "[FS0:\\efi\\tools\\failing.EFI]\n", SHELL_ACCESS_DENIED},
      {"both", "script\n"},
      {"fs0:z", "[FS0:\\z]\n"},
      {"efi", NotRecognized("efi")},
      {"driver", "The image is not an application.\n", SHELL_UNSUPPORTED},
  });
  EXPECT_TRUE(shell.Run("junk").starts_with("Command Error Status: "));
  EXPECT_NE(shell.LastError(), SHELL_SUCCESS);
}

TEST(ShellLines, ReachTheCommandsOfDrivers) {
  RunningShell shell;
  static constexpr EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL kCommand{
      .CommandName = u"dynamic",
      .Handler =
          [](auto*, auto*, Parameters* parameters, auto*) {
            Ignore(WriteLine(parameters->StdOut, Utf8(parameters->Argv[parameters->Argc - 1])));
            return SHELL_NOT_EQUAL;
          },
      .GetHelp = [](auto*,
                    const char*) { return Must(Must(String::From(u".TH dynamic 0\n.SH NAME\nMoves.")).Release()); },
  };
  const InstalledProtocols installed = Must(InstalledProtocols::Install(nullptr, {&kCommand}));
  shell.Check({{"DYNAMIC a \"b c\"", "b c\n", SHELL_NOT_EQUAL}, {"dynamic -?", "Moves.\n"}});
}

TEST(ShellScripts, GetTheirArguments) {
  RunningShell shell({{"t.efi", ArgumentsProgram()}, {"outer.nsh", "@script.nsh %1"}});
  EXPECT_EQ(shell.RunScript("t %0 %1 %2 %3 ^: # comment\n  :label\n", "\"a b\" c"),
            "[FS0:\\t.EFI][FS0:\\script.nsh][a b][c][][:]\n");
  EXPECT_EQ(shell.Run("outer \"x y\""), "[FS0:\\t.EFI][FS0:\\script.nsh][x y][][][:]\n");
  EXPECT_EQ(shell.RunScript("shift\nshift\necho %9", "1 2 3 4 5 6 7 8 9 10 11"), "11\n");
}

TEST(ShellScripts, EchoTheirLinesUntilToldNotTo) {
  RunningShell shell({{"a.nsh", UnicodeFile("echo 1\r\n@echo 2\r\n:label\r\nb.nsh\r\necho 4")},
                      {"b.nsh", "@echo -off\necho 3\n"},
                      {"empty.nsh", ""}});
  const std::string expected = "FS0:\\> echo 1\n1\n2\nFS0:\\> b.nsh\n3\n4\n";
  shell.Check({{"a", expected}, {"a", expected}, {"empty", ""}});
}

TEST(ShellScripts, StopOnlyForFailuresOfFlow) {
  RunningShell shell(
      {{"inner.nsh", "exit /b 3\necho unreached"}, {"again.nsh", "@again"}, {"pipes.nsh", "@pipes | echo"}});
  EXPECT_EQ(shell.RunScript("nosuch\ncd nowhere >v out\ninner\necho %lasterror%"), NotRecognized("nosuch") + "0x3\n");
  EXPECT_TRUE(shell.RunScript("# comment\n\ngoto nowhere\necho unreached")
                  .ends_with("Script Error Status: Aborted (line number 4)\n"));
  shell.Check(
      {{"again", "Script Error Status: Out of Resources (line number 1)\n", SHELL_OUT_OF_RESOURCES}, {"pipes"}});

  std::string binary;
  for (int byte = 0; byte < 20'000; ++byte) binary += static_cast<char>(byte * 7 + byte / 256);
  shell.RunScript(binary);
  shell.Check({{"echo alive", "alive\n"}});
}

TEST(ShellScripts, SurviveEveryFailedAllocation) {
  RunningShell shell({{"t.efi", ImageOf([](auto...) { return EFI_SUCCESS; })},
                      {"inner.nsh", "@exit /b %1"},
                      {"sample.nsh",
                       "@echo -off\nset -v a 1\nfor %i in *.efi\n%i %a% >a d\\out\nendfor\n"
                       "echo x | t >v b\ninner 2 <v a 2>> err\nnosuch\n"}},
                     u"-nonest");
  const auto pool_after_exit = [&shell] {
    shell.Run("exit");
    return shell.PoolInUse();
  };
  const auto run_sample = [&shell] { Ignore(shell.Protocol().Execute(nullptr, u"fs0:\\sample", nullptr, nullptr)); };
  run_sample();
  const size_t pool = pool_after_exit();
  shell.StartShell(u"-nonest");
  shell.FailEachAllocation(run_sample);
  shell.Check({{"echo alive", "alive\n"}});
  EXPECT_EQ(pool_after_exit(), pool);
}

}  // namespace
}  // namespace lumvo::tests
