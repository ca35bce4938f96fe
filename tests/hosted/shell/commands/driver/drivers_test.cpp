// The driver commands against the drivers of the hosted machine and a test bus driver that the shell loads.
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// Loads the test bus driver, whose image gets handle {14}; its buses are {15} (empty) and {16} (two devices, {17} and
// {18}), with the numbers as H() reads them.
class ShellDrivers : public testing::Test {
 protected:
  // bus.efi is the driver under test, a.txt is no image at all, and app.efi is an image but not a
  // driver, which gives load one file for each of its outcomes.
  ShellDrivers() : shell({{"bus.efi", ImageFile("TestBusDriver")}, {"a.txt", "text"}, {"app.efi", ImageOf({})}}) {
    // Loading also connects the driver, so a test starts with both buses and their devices in
    // place. An EXPECT is used because a fatal assertion cannot return from a constructor.
    EXPECT_TRUE(shell.Run("load bus.efi").starts_with("Image 'FS0:\\bus.efi' loaded at "));
  }

  // The text with the numbers that the handles have on this machine.
  std::string H(std::string_view text) { return shell.Handles(text); }

  RunningShell shell;
};

TEST_F(ShellDrivers, AgreeOnTheDriverModel) {
  // The table cuts the long name to its column and shows the path without the volume, while the
  // -sfo form gives both in full. The two twos must agree with the two buses and two devices that
  // devices lists next.
  EXPECT_TRUE(
      shell.Run("drivers").ends_with(H("\n{14} 00000010 B - X  2  2 Test Bus Driver With A Name Longer  \\bus.efi\n")));
  EXPECT_TRUE(shell.Run("drivers -sfo")
                  .ends_with(H("DriversInfo,\"{14}\",\"10\",\"B\",\"N\",\"Y\",\"2\",\"2\","
                               "\"Test Bus Driver With A Name Longer Than Its Column\",\"FS0:\\bus.efi\"\n")));
  // The driver's handles are the last ones made, so their rows close the list and ends_with is
  // enough. A bus has no parent and is a root (R), and a device has its bus as parent (D).
  EXPECT_TRUE(
      shell.Run("devices").ends_with(H("  {15} R - X  0  1   0 Empty Test Bus\n  {16} R - X  0  1   2 Full Test Bus\n"
                                       "  {17} D - -  1  0   0 First Device\n  {18} D - -  1  0   0 Second Device\n")));
  EXPECT_TRUE(shell.Run("devtree").ends_with(H(
      " Ctrl[{15}] Empty Test Bus\n Ctrl[{16}] Full Test Bus\n   Ctrl[{17}] First Device\n   Ctrl[{18}] Second Device\n")));
  // The short form of dh keeps only the tail of a long device path, and -d adds the whole. Handle
  // 99 is written directly because it must name nothing, so H() has no number to put in its place.
  shell.Check({
      {H("devtree {16}"), H(" Ctrl[{16}] Full Test Bus\n   Ctrl[{17}] First Device\n   Ctrl[{18}] Second Device\n"),
       SHELL_SUCCESS},
      {H("dh -d {16}"),
       H("{16}: 5B0C41E7-93D2-4A68-B1F4-7C2E9D803A55 DevicePath(..2-4A68-B1F4-7C2E9D803A55,01)) \n"
         "   Controller Name    : Full Test Bus\n"
         "   Device Path        : VenHw(5B0C41E7-93D2-4A68-B1F4-7C2E9D803A55,01)\n"
         "   Controller Type    : ROOT\n   Configuration      : NO\n   Diagnostics        : NO\n"
         "   Managed by         : \n     Drv[{14}]          : Test Bus Driver With A Name Longer Than Its Column\n"
         "   Parent Controllers : <None>\n   Child Controllers  : \n"
         "     Child[{17}]        : First Device\n     Child[{18}]        : Second Device\n")},
      {H("dh -d {17}"), std::nullopt},
      {"dh zz", "dh: Handle - 'zz' not found\n", SHELL_INVALID_PARAMETER},
      {"openinfo", "openinfo: Too few arguments\n", SHELL_INVALID_PARAMETER},
      {"openinfo 99", "openinfo: Handle - '99' not found\n", SHELL_INVALID_PARAMETER},
  });
  // Seen from a child the relation is reversed: the bus that listed {17} under its children
  // appears here as the parent.
  const std::string child = shell.Run(H("dh -d {17}"));
  EXPECT_TRUE(child.contains("   Controller Type    : DEVICE\n")) << child;
  EXPECT_TRUE(child.contains(H("     Parent[{16}]       : Full Test Bus\n"))) << child;
  // The disk is open for the disk driver, and its disk protocol for the file system driver.
  const std::string opened = shell.Run(H("openinfo {12}"));
  EXPECT_TRUE(opened.starts_with(H("Handle {12} (")) &&
              opened.contains(H("  Drv[{0D}] Ctrl[{12}] Cnt(01) Driver    Image(Disk I/O Driver)\n")) &&
              opened.contains(H("  Drv[{0F}] Ctrl[{12}] Cnt(01) Driver    Image(FAT File System Driver)\n")))
      << opened;
}

TEST_F(ShellDrivers, LoadsAndUnloads) {
  // A missing file gives a different status from a file that is there but cannot be loaded as a
  // driver. The last command stops at its question, so a reply has to follow before another
  // command can run.
  shell.Check({
      {"load", "load: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"load nosuch.efi", "load: File not found - 'nosuch.efi'\n", SHELL_NOT_FOUND},
      {"load a.txt", "Image 'FS0:\\a.txt' is not an image.\n", SHELL_DEVICE_ERROR},
      {"load app.efi", "Image 'FS0:\\app.efi' is not a driver.\n", SHELL_DEVICE_ERROR},
      // A later success hides no earlier failure.
      {"load a.txt bus.efi", std::nullopt, SHELL_DEVICE_ERROR},
      {"unload", "unload: Too few arguments\n", SHELL_INVALID_PARAMETER},
      {H("unload {16}"), H("Unload - Handle [{16}].  [y/n]?\n")},
  });
  // The answer ends the command with nothing unloaded, which the next step relies on when it names
  // {14} again.
  EXPECT_EQ(shell.Reply("n"), "n\n");
  shell.Check({{H("unload {14}"), H("Unload - Handle [{14}].  [y/n]?\n")}});
  EXPECT_EQ(shell.Reply("y"), H("y\nUnload - Handle [{14}] Result Success.\n"));
  // Unloading takes the driver's row away, and with it the names of its buses and devices.
  EXPECT_FALSE(shell.Run("drivers").contains("Test Bus"));
  EXPECT_FALSE(shell.Run("devices").contains("Test Bus"));
}

TEST_F(ShellDrivers, ConnectAndDisconnect) {
  // The order matters. Disconnecting the disk leaves it with only its block mapping, connect -r
  // brings the file system back, and the second map -r makes FS0 usable for type. With {16} and
  // {14} only that one driver lets go: the devices disappear, and the bus shows its device path
  // because nothing names it any more.
  shell.Check({
      {H("disconnect {12}"), H("Disconnect - ({12},00,00) Result Success.\n"), SHELL_SUCCESS},
      {"map -r", "Mapping table\n     BLK0: Alias(s):\n          PciRoot(0x0)/Pci(0x2,0x0)\n"},
      {"connect -r", std::nullopt, SHELL_SUCCESS},
      {"map -r", "Mapping table\n      FS0: Alias(s):F0:;BLK0:\n          PciRoot(0x0)/Pci(0x2,0x0)\n"},
      {"type fs0:\\a.txt", "text\n"},
      {H("disconnect {16} {14}"), H("Disconnect - ({16},{14},00) Result Success.\n")},
      {H("devtree {16}"), H(" Ctrl[{16}] VenHw(5B0C41E7-93D2-4A68-B1F4-7C2E9D803A55,01)\n")},
      {H("connect {16} {14}"), H("Connect - Handle [{16}] Result Success.\n")},
      {"connect 1 2 3", "connect: Too many arguments\n", SHELL_INVALID_PARAMETER},
      {"connect zz", "connect: Handle - 'zz' not found\n", SHELL_INVALID_PARAMETER},
      {"disconnect", "disconnect: Too few arguments\n", SHELL_INVALID_PARAMETER},
      {"disconnect zz", "disconnect: Handle - 'zz' not found\n", SHELL_INVALID_PARAMETER},
  });
  // The console comes back under another handle, and the tree goes on past the handles that are gone.
  shell.Check({{"reconnect -r", std::nullopt, SHELL_SUCCESS}, {"echo still here", "still here\n"}});
  // The new disk gets {1A}, a handle above those that unloading {14} then frees, so devtree has to
  // get over the gap to reach it.
  shell.AddDiskWith({});
  shell.Check({{H("unload {14}"), std::nullopt}});
  EXPECT_TRUE(shell.Reply("y").ends_with("Result Success.\n"));
  // {15} to {18} are absent, and the console's terminal sits under {19}, the handle it got from
  // reconnect.
  EXPECT_EQ(shell.Run("devtree"),
            H(" Ctrl[01] Fv(2FA416B2-77A5-B34D-9E8B-63140EE0A47E)\n"
              " Ctrl[{10}] PciRoot(0x0)/Pci(0x1F,0x0)/Serial(0x0)/Uart(115200,8,N,1)\n"
              "   Ctrl[{19}] VT-UTF8 Terminal\n Ctrl[{12}] FAT File System\n Ctrl[{1A}] FAT File System\n"));
}

TEST_F(ShellDrivers, RunDiagnostics) {
  // Without options the pairs are only listed. With -c the run goes to the children: {16} yields
  // {17} and {18} but no line for itself, while {15} has none and is tested as 00. The test driver
  // passes the standard run and fails the extended one. Naming a child together with -c is
  // refused.
  shell.Check({
      {"drvdiag",
       H("Available Diagnostics.\nDriver [{14}]: \n  Drv[{14}] Ctrl[{15}] Child[00]\n  Drv[{14}] Ctrl[{16}] Child[00]\n"),
       SHELL_SUCCESS},
      {H("drvdiag -s {14} {16}"), H("DrvDiag - ({14},{16},00) Result Success.\n"), SHELL_SUCCESS},
      {H("drvdiag -e -c {14} {16}"),
       H("DrvDiag - ({14},{16},{17}) Result Device Error.\nDrvDiag - ({14},{16},{18}) Result Device Error.\n")},
      {H("drvdiag -s -c {14} {15}"), H("DrvDiag - ({14},{15},00) Result Success.\n")},
      {"drvdiag -s -e", "drvdiag: Too many arguments\n", SHELL_INVALID_PARAMETER},
      {H("drvdiag -c {14} {16} {17}"), "", SHELL_INVALID_PARAMETER},
      // A mistyped handle runs nothing.
      {"drvdiag -s ZZ", "drvdiag: Handle - 'ZZ' not found\n", SHELL_INVALID_PARAMETER},
      {"drvdiag -s 14 ZZ", "drvdiag: Handle - 'ZZ' not found\n", SHELL_INVALID_PARAMETER},
  });
}

TEST_F(ShellDrivers, Configure) {
  // A conflict names both flags in a fixed order, so "-f 1 -s" reports '-s' before '-f'. Input and
  // output files are checked as well: -i needs an existing file, and -o will not replace one.
  // Forcing default type 0 needs no action afterwards, unlike type 1 in
  // AskBeforeTheActionThatConfigurationNeeds.
  shell.Check({
      {"drvcfg",
       H("Driver[{14}]  Ctrl[{15}]  Lang[en-US;fr-FR]    Driver Configuration\n"
         "Driver[{14}]  Ctrl[{16}]  Lang[en-US;fr-FR]    Driver Configuration\n"),
       SHELL_SUCCESS},
      {H("drvcfg -v {14} {16}"),
       H("Validate Configuration Options\n"
         "Driver[{14}]  Ctrl[{16}]  Lang[en-US;fr-FR]    Driver Configuration - Options valid\n")},
      {H("drvcfg -c -v {14} {16}"), std::nullopt},
      {H("drvcfg -f 0 {14} {15}"),
       H("Force Default Configuration to DefaultType 00000000\n"
         "Driver[{14}]  Ctrl[{15}]  Lang[en-US;fr-FR]    Driver Configuration - Defaults forced.  "
         "Action Required is None\n")},
      {"drvcfg -f xyz", "drvcfg: Bad value - 'xyz' for flag - '-f'\n", SHELL_INVALID_PARAMETER},
      {"drvcfg -f 1 -s", "drvcfg: Flags conflict with - '-s' and '-f'\n", SHELL_INVALID_PARAMETER},
      {"drvcfg -i a.txt -s", "drvcfg: Flags conflict with - '-i' and '-s'\n", SHELL_INVALID_PARAMETER},
      {"drvcfg -o out.bin -f 0", "drvcfg: Flags conflict with - '-o' and '-f'\n", SHELL_INVALID_PARAMETER},
      {"drvcfg -i missing.bin", "drvcfg: File not found - 'missing.bin'\n", SHELL_INVALID_PARAMETER},
      {"drvcfg -o a.txt", "drvcfg: File already exists - 'a.txt'\n", SHELL_INVALID_PARAMETER},
      {"drvcfg -f 0 ZZ", "drvcfg: Handle - 'ZZ' not found\n", SHELL_INVALID_PARAMETER},
      {H("drvcfg -l fr-FR -s {14} {15}"), std::nullopt},
  });
  // Run again to look at the text, which the table left unchecked. A refusal by the driver must
  // reach the status of the command and not only its output.
  const std::string failed = shell.Run(H("drvcfg -l fr-FR -s {14} {15}"));
  EXPECT_TRUE(failed.contains(" - Options not set. Status = Unsupported\n")) << failed;
  EXPECT_EQ(shell.LastError(), SHELL_DEVICE_ERROR);
}

TEST_F(ShellDrivers, AskBeforeTheActionThatConfigurationNeeds) {
  // The text ends without a newline because the command is still waiting for the key when Run
  // returns.
  const std::string question = H(
      "Force Default Configuration to DefaultType 00000001\n"
      "Driver[{14}]  Ctrl[{16}]  Lang[en-US;fr-FR]    Driver Configuration - Defaults forced.  Action Required is Stop "
      "Controller\n\nPress [ENTER] to stop controller");
  EXPECT_EQ(shell.Run(H("drvcfg -f 1 {14} {16}")), question);
  // A break skips the action.
  shell.Reply(keys::Control('C'));
  EXPECT_EQ(shell.Run(H("devtree {16}")),
            H(" Ctrl[{16}] Full Test Bus\n   Ctrl[{17}] First Device\n   Ctrl[{18}] Second Device\n"));
  // The same question appears again, so the break left the controller able to be configured once
  // more.
  EXPECT_EQ(shell.Run(H("drvcfg -f 1 {14} {16}")), question);
  EXPECT_EQ(shell.Reply("\r"), "\nController stopped\n");
  // Stopping the controller removes its two devices, and the bus falls back to its device path for
  // a name.
  EXPECT_EQ(shell.Run(H("devtree {16}")), H(" Ctrl[{16}] VenHw(5B0C41E7-93D2-4A68-B1F4-7C2E9D803A55,01)\n"));
}

}  // namespace
}  // namespace lumvo::tests
