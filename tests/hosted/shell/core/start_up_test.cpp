// Starting, nesting and leaving the shell, and what outlives it.
#include "base/services/variable.h"
#include "shell/lib/stored_text.h"
#include "tests/hosted/shell/core/programs.h"

namespace lumvo::tests {
namespace {

const Files kScripts = {{"efi/boot/startup.nsh", "@echo started"}, {"other.nsh", "@echo other %1"}};

TEST(ShellStartUp, CountsDownToTheScript) {
  for (const auto& [key, runs] : {std::pair{"", true}, {"x", true}, {"\x1B", false}}) {
    Machine machine({.volume = {"Shell"}, .files = kScripts});
    machine.Send(key);
    machine.Launch("Shell");
    for (const char* text : {"UEFI Interactive Shell v2.2\nZentrik\nUEFI v2.70 (", "Mapping table", "FS0:",
                             "Press ESC in 5 seconds to skip startup.nsh or any other key to continue.", "Shell> "}) {
      ASSERT_TRUE(machine.Expect(text));
    }
    EXPECT_EQ(machine.Display().Shows("started"), runs);
    EXPECT_EQ(machine.Display().Transcript().contains("in 1 seconds"), *key == 0);
  }
}

TEST(ShellStartUp, ObeysItsOptions) {
  struct Case {
    std::u16string options;
    std::string output;
    std::optional<EFI_STATUS> status;
  };
  const Case cases[] = {
      {u"-nostartup", "Shell> ", std::nullopt},
      {u"other \"a b\"", "other a b\nShell> ", std::nullopt},
      {u"-exit -startup -delay 0 other", "\nstarted\n", EFI_SUCCESS},
      {u"-nointerrupt -noconsolein", "\nstarted\n", EFI_SUCCESS},
      {u"-noconsoleout -exit other", "", EFI_SUCCESS},
      {u"-exit exit 5", "", EFI_STATUS{5}},
      {u"-noconsoleout -exit nosuch", "", EFI_NOT_FOUND},
      {u"-exit fs7:", "'fs7:' is not a valid mapping.\n", EFI_NOT_FOUND},
      {u"-wrong", "The argument '-wrong' is incorrect.\n", EFI_INVALID_PARAMETER},
  };
  for (const auto& [options, output, status] : cases) {
    Machine machine({.volume = {"Shell"}, .files = kScripts});
    ASSERT_OK(WriteVariable(u"ShellOpt", shell::kShellEnvironmentGuid, EFI_VARIABLE_BOOTSERVICE_ACCESS,
                            BytesOf(Text(u"-nomap -NOVERSION"))));
    const EFI_SYSTEM_TABLE table = SystemTable();
    machine.Launch("Shell", u"Shell " + options);
    EXPECT_EQ(machine.Finish(Seconds(1)), status) << Utf8(options);
    EXPECT_EQ(machine.Display().Transcript(), output);
    if (status) EXPECT_TRUE(BytesEqual(BytesOf(SystemTable()), BytesOf(table)));
  }
}

TEST(ShellStartUp, NeedsNoDiskAndLeavesNothingBehind) {
  Machine machine({.volume = {"Shell"}});
  const auto run = [&machine](size_t failing_allocation) {
    const EFI_HANDLE image = machine.Load("Shell", u"Shell -nomap -exit echo hi");
    machine.FailAllocation(failing_allocation);
    return BootServices().StartImage(image, nullptr, nullptr);
  };
  ASSERT_OK(run(0));
  const size_t pool = machine.PoolInUse();
  for (size_t nth = 1; Ignore(run(nth)), machine.AllocationFailed(); ++nth) ASSERT_EQ(machine.PoolInUse(), pool) << nth;
}

TEST(ShellStartUp, PrefersTheScriptAndManualsBesideIt) {
  RunningShell shell({{"startup.nsh", "@echo root"},
                      {"own/startup.nsh", "@echo beside %homefilesystem%\n@help tool"},
                      {"own/tool.man", ".TH tool 0\n.SH NAME\nA tool."},
                      {"own/second.efi", ImageFile("Shell")}});
  shell.Check({{"own\\second -nomap -noversion -nointerrupt -exit", "\nbeside FS0:\nA tool.\n"}});
}

TEST(ShellStartUp, KeepsOnlyNonVolatileSettingsOverAReset) {
  RunningShell shell;
  shell.Check({{"set a 1", ""}, {"alias ll echo", ""}, {"set -v b 1", ""}, {"set c 1", ""}, {"set -v c 2", ""}});
  shell.Restart();
  shell.StartShell();
  shell.Check({{"ll a%a% b%b% c%c% %uefishellsupport% %uefishellversion% %uefiversion% %nonesting%",
                "a1 b c 3 2.2 2.70 False\n"}});
}

TEST(ShellNesting, StartsInTheCallersDirectoryAndGivesEverythingBack) {
  RunningShell shell({{"inner.efi", ImageFile("Shell")}, {"dir/", ""}, {"lines", "cd\r\n\r\ncd \\"}});
  const EFI_SHELL_PROTOCOL* outer = &shell.Protocol();
  shell.Check({{"cd dir"}, {"\\inner -nomap -noversion -nostartup", ""}, {"cd", "FS0:\\dir\n"}, {"cd \\"}});
  EXPECT_FALSE(shell.Protocol().IsRootShell());
  shell.Check({{"exit 7", "", SHELL_DEVICE_ERROR}});
  EXPECT_EQ(&shell.Protocol(), outer);
  EXPECT_TRUE(outer->IsRootShell());

  shell.Check({{"\\inner -nomap -noversion -nostartup <a \\lines >a \\log", "", SHELL_SUCCESS}});
  EXPECT_TRUE(
      shell.ReadFile("log")->ends_with("FS0:\\dir\\> cd\r\nFS0:\\dir\r\nFS0:\\dir\\> \r\nFS0:\\dir\\> cd \\\r\n"));
  shell.Run("exit");
  EXPECT_EQ(shell.Variable("cwd"), std::nullopt);
}

TEST(ShellNesting, EndsWhenTheStartUpScriptStartsTheShell) {
  RunningShell shell(
      {{"inner.efi", ImageFile("Shell")}, {"startup.nsh", "@inner -nomap -noversion -nointerrupt -exit"}});
  EXPECT_TRUE(shell.Run("startup").contains("Script Error Status: Out of Resources (line number 1)\n"));
  EXPECT_TRUE(shell.Protocol().IsRootShell());
}

}  // namespace
}  // namespace lumvo::tests
