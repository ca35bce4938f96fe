// Redirections and pipes.
#include "tests/hosted/shell/core/programs.h"

namespace lumvo::tests {
namespace {

using namespace std::string_literals;

const std::string kRefused = "Unable to redirect file.\nCommand Error Status: Invalid Parameter\n";

// Knows nothing of the shell: copies keys to the console until there are no more, and says goodbye on the error
// console.
Blob ConsoleProgram() {
  return ImageOf([](EFI_HANDLE, EFI_SYSTEM_TABLE* table) {
    for (EFI_INPUT_KEY key;
         WaitForAny({table->ConIn->WaitForKey}) && table->ConIn->ReadKeyStroke(table->ConIn, &key) == EFI_SUCCESS;) {
      Ignore(table->ConOut->OutputString(table->ConOut, std::u16string{key.UnicodeChar}.c_str()));
    }
    return table->StdErr->OutputString(table->StdErr, u"!");
  });
}

TEST(ShellRedirection, WritesFiles) {
  RunningShell shell(
      {{"old.txt", "a longer text than the new one"}, {"empty.txt", ""}, {"keys.efi", ConsoleProgram()}});
  shell.Check({
      {"echo hi > u.txt", ""},
      {"echo hi >a old.txt", ""},
      {"echo 1 > \"new dir\\deeper\\a b\"", ""},
      {"echo 2 >> \"new dir\\deeper\\a b\"", ""},
      {"echo 3 >> empty.txt", ""},
      {"echo more >>a old.txt", ""},
      {"echo x >>a u.txt", kRefused},
      {"echo x >> old.txt", kRefused},
      {"keys < nul 2>> errors", ""},
      {"keys < nul 2>> errors", ""},
      {"echo x > Nul", ""},
  });
  EXPECT_EQ(shell.ReadFile("u.txt"), "\xFF\xFEh\0i\0\r\0\n\0"s);
  EXPECT_EQ(shell.ReadFile("old.txt"), "hi\r\nmore\r\n");
  EXPECT_EQ(shell.ReadFile("new dir/deeper/a b"), UnicodeFile("1\r\n2\r\n"));
  EXPECT_EQ(shell.ReadFile("empty.txt"), UnicodeFile("3\r\n"));
  EXPECT_EQ(shell.ReadFile("errors"), UnicodeFile("!!"));
  EXPECT_EQ(shell.ReadFile("nul"), std::nullopt);
}

TEST(ShellRedirection, FeedsInput) {
  RunningShell shell(
      {{"a.txt", "ab"}, {"u.txt", UnicodeFile("cd")}, {"keys.efi", ConsoleProgram()}, {"read.efi", InputProgram()}});
  shell.Check({
      {"keys <a a.txt", "ab!"},
      {"keys < u.txt 2> nul", "cd"},
      {"read <a a.txt", "..a.b.\n"},
      {"keys <v unset", kRefused},
      {"keys < missing > out", "Unable to redirect file.\nCommand Error Status: Not Found\n"},
  });
  ASSERT_OK(shell.Protocol().SetEnv(u"text", u"ef\r\n", true));
  shell.Check({{"keys <v text", "ef\n!"}, {"read <v text", "..e.f.....\n"}});
}

TEST(ShellRedirection, FillsVariables) {
  RunningShell shell;
  shell.Check({
      {"echo one >v out", ""},
      {"echo two >>v out", ""},
      {"echo %out%", "onetwo\n"},
      {"stall 1 >v out", ""},
      {"echo [%out%]", "[]\n"},
      {"set kept 1"},
      {"echo 2 >v kept", kRefused},
      {"echo a > x > y", "Redundant redirection specified.\nCommand Error Status: Not Found\n"},
      {"echo connect -r > x", kRefused},
  });
}

TEST(ShellRedirection, ReportsAFullDisk) {
  RunningShell shell;
  {
    SHELL_FILE_HANDLE filler = nullptr;
    ASSERT_OK(shell.Protocol().CreateFile(u"filler", 0, &filler));
    for (const File file(filler); file.Write(Blob(512));) {
    }
  }
  shell.Check({{"echo x > new", "Unable to redirect file.\nCommand Error Status: Volume Full\n"},
               {"echo x >a new", "Command Error Status: Volume Full\n", SHELL_VOLUME_FULL}});
}

TEST(ShellPipes, CarryOutputToTheNextCommand) {
  const std::string bad_pipe = "Invalid use of pipe (|).\n";
  RunningShell shell({{"read.efi", InputProgram()}, {"lines.nsh", "@echo a\n@echo b"}});
  shell.Check({
      {"echo a | read", "..a.....\n"},
      {"lines |a read |a read", "a..b....\n"},
      {"stall 1 | read", "\n"},
      {"echo \"a|b\" c^|d |a read >v out", ""},
      {"set out", "     out = a|b c|d..\n"},
      {"echo a > made | nosuch | read", NotRecognized("nosuch"), SHELL_NOT_FOUND},
      {"echo a |", bad_pipe},
      {"| read", bad_pipe},
      {"echo a |a", bad_pipe},
      {"echo a > made | read", kRefused + bad_pipe},
      {"echo a | read < lines.nsh", kRefused + bad_pipe},
  });
  EXPECT_EQ(shell.ReadFile("made"), std::nullopt);
}

TEST(ShellPipes, KeepWhatIsOverwrittenInTheMiddle) {
  const Blob rewrite = Program([](EFI_SHELL_PROTOCOL& shell, Parameters& parameters) -> EFI_STATUS {
    size_t size = 4 * sizeof(CHAR16);
    TRY(shell.WriteFile(parameters.StdOut, &size, u"abcdefgh"));
    EXPECT_STATUS(shell.SetFilePosition(parameters.StdOut, 5), EFI_INVALID_PARAMETER);
    TRY(shell.SetFilePosition(parameters.StdOut, 1));
    size = sizeof(CHAR16);
    return shell.WriteFile(parameters.StdOut, &size, u"XYZ");
  });
  RunningShell({{"read.efi", InputProgram()}, {"rewrite.efi", rewrite}}).Check({{"rewrite |a read", "aXcd\n"}});
}

}  // namespace
}  // namespace lumvo::tests
