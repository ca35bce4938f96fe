// The clock, variables, aliases, mappings, echo and the other console commands.
#include "base/services/variable.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// The commands share one shell, so their order matters. "time -tz -300" is what makes the first
// "timezone" show UTC-05:00, as 300 minutes are five hours, and "time -d 1 10:00" after it leaves
// the zone as it is. Adding or moving an entry can change what later ones must print.
TEST(ShellClock, SetsWhatItShows) {
  RunningShell shell;
  // A year of two digits turns over between 97 and 98: 97 is read as 2097, 98 as 1998. Several
  // refused numbers would look valid once cut: 257 in eight bits is 1, 256 is 0, and 65537 in
  // sixteen bits is 1. The plain "date" after the refusals still shows 02/29/2024, which proves
  // that none of them moved the clock.
  shell.Check({
      {"date 8/4/97", "", SHELL_SUCCESS},
      {"date", "08/04/2097\n"},
      {"date 0000008/000004/000098", ""},
      {"date", "08/04/1998\n"},
      {"date -sfo", "ShellCommand,\"date\"\nDate,\"04\",\"08\",\"1998\"\n"},
      {"date 2/29/2024", ""},
      {"date", "02/29/2024\n"},
      // Numbers that do not fit their field are refused, not cut.
      {"date 257/1/2024", "date: Invalid argument - '257/1/2024'\n", SHELL_INVALID_PARAMETER},
      {"date 1/257/2024", "date: Invalid argument - '1/257/2024'\n", SHELL_INVALID_PARAMETER},
      {"date 1/1/65537", "date: Invalid argument - '1/1/65537'\n", SHELL_INVALID_PARAMETER},
      {"date 2/30/2024", "date: Invalid argument - '2/30/2024'\n", SHELL_INVALID_PARAMETER},
      {"date 12/31", "date: Invalid argument - '12/31'\n", SHELL_INVALID_PARAMETER},
      {"date 12/31/", "date: Invalid argument - '12/31/'\n", SHELL_INVALID_PARAMETER},
      {"date 1/2/3/4", "date: Invalid argument - '1/2/3/4'\n", SHELL_INVALID_PARAMETER},
      {"date 1/1/2024 x", "date: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"date -x", "date: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
      {"date", "02/29/2024\n"},

      {"time 10:15", ""},
      {"time 23:59:59", ""},
      {"time 10:15:30:1", "time: Invalid argument - '10:15:30:1'\n", SHELL_INVALID_PARAMETER},
      {"time 24:00", "time: Invalid argument - '24:00'\n", SHELL_INVALID_PARAMETER},
      {"time 256:00", "time: Invalid argument - '256:00'\n", SHELL_INVALID_PARAMETER},
      {"time 1:60", "time: Invalid argument - '1:60'\n", SHELL_INVALID_PARAMETER},
      {"time -tz -300 10:00", ""},
      {"time -tz 1441 10:00", "time: Bad value - '1441' for flag - '-tz'\n", SHELL_INVALID_PARAMETER},
      {"time -d 2", "time: Bad value - '2' for flag - '-d'\n", SHELL_INVALID_PARAMETER},
      {"time -d 1 10:00", ""},
      {"time a b", "time: Too many arguments.\n", SHELL_INVALID_PARAMETER},

      {"timezone", "UTC-05:00\n"},
      {"timezone -f", "UTC-05:00, Bogota, Lima, Quito, Eastern Time(US & Canada)\n"},
      {"timezone -s 05:30", ""},
      {"timezone", "UTC+05:30\n"},
      {"timezone -s -03:30", ""},
      {"timezone -f", "UTC-03:30, Newfoundland\n"},
      {"timezone -s 5:15", "timezone: Invalid argument - '5:15'\n", SHELL_INVALID_PARAMETER},
      {"timezone -s 1", "timezone: Invalid argument - '1'\n", SHELL_INVALID_PARAMETER},
      {"timezone -s", "timezone: Missing argument for flag - '-s'\n", SHELL_INVALID_PARAMETER},
      {"timezone -s 1:00 -l", "timezone: Invalid argument - '-l or -f'\n", SHELL_INVALID_PARAMETER},
      {"timezone x", "timezone: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"timezone -s _LOCAL", ""},
      {"timezone", "LOCAL\n"},
      {"timezone -f", "LOCAL    , Local Time\n"},
  });
  // Seconds that are left out become zero. The clock runs on between the two commands, so the
  // reading is compared without its last digit, which leaves ten seconds for the second command to
  // run.
  shell.Check({{"time 10:15", ""}});
  EXPECT_TRUE(shell.Run("time").starts_with("10:15:0")) << shell.Run("time");
  // The table left the zone at LOCAL, so the UTC-05:00 that the next readings show can come only
  // from this command.
  shell.Check({{"time -tz -300 -d 1 10:00", ""}});
  EXPECT_TRUE(shell.Run("time").ends_with(" (UTC-05:00)\n"));
  EXPECT_TRUE(shell.Run("time -d").ends_with(" (UTC-05:00) DST: Affected\n"));
  EXPECT_EQ(shell.Run("timezone"), "UTC-05:00\n");
  // The end of the list is enough here: LOCAL has no offset and follows the last one, UTC+14:00.
  EXPECT_TRUE(shell.Run("timezone -l").ends_with("UTC+14:00, Line Islands\nLOCAL    , Local Time\n"));
}

TEST(ShellVariables, SetsAndDeletes) {
  RunningShell shell;
  // The variable temp is set with -v and stays, to be read back after the table, while x is
  // deleted on the way. The refused commands at the end must leave temp as it was.
  shell.Check({
      // set leaves the last error alone.
      {"set x \"a b\"", ""},
      {"set x", "       x = a b\n"},
      {"echo %x%", "a b\n"},
      {"set -v temp 1", ""},
      {"set -d x", ""},
      {"set x", "set: Environment Variable 'x' not defined.\n"},
      {"set nosuch", "set: Environment Variable 'nosuch' not defined.\n"},
      {"set -d", "set: Missing argument for flag - '-d'\n"},
      {"set -d x y", "set: Too many arguments.\n"},
      {"set lasterror 5", "set: Unable to set lasterror\n"},
      {"set -x", "set: Unknown flag - '-x'\n"},
  });
  EXPECT_EQ(shell.Variable("temp"), "1");

  // The deletion of tmp and the later listing of ll show that -v, -d and a plain alias act on
  // separate names. For cls, 8 is the first background refused and 16 the first foreground, one
  // past the ranges 0 to 7 and 0 to 15.
  shell.Check({
      {"alias ll \"ls -r\"", "", SHELL_SUCCESS},
      {"alias -v tmp echo", ""},
      {"alias ll", "          ll:ls -r\n"},
      {"alias -d tmp", ""},
      {"alias -d nosuch", "alias: 'nosuch' does not exist.\n", SHELL_NOT_FOUND},
      {"alias -v ll", "alias: Too few arguments\n", SHELL_INVALID_PARAMETER},
      {"echo   a    b", "a b\n"},
      {"echo -on", ""},
      {"echo", "Echo is on.\n"},
      {"ver -s", "2.2\n"},
      {"ver -s -t", "ver: Flags conflict with - '-t or -terse' and '-s'\n", SHELL_INVALID_PARAMETER},
      {"pause", "The command 'pause' is not allowed outside of a script\n", SHELL_UNSUPPORTED},
      {"cls 8", "cls: Invalid argument - '8'\n", SHELL_INVALID_PARAMETER},
      {"cls 1 16", "cls: Invalid argument - '16'\n", SHELL_INVALID_PARAMETER},
  });
  // The table deleted tmp, so it has to be made again before the listing is read.
  shell.Check({{"alias -v tmp echo", ""}});
  // Each expected line is enclosed in newlines, so the first column counts: tmp has a star there
  // and dir a space. Names are right-aligned to twelve columns, mark included.
  const std::string aliases = shell.Run("alias");
  // A volatile alias of the user is marked, the shell's own never are.
  EXPECT_TRUE(aliases.contains("\n*        tmp:echo\n")) << aliases;
  EXPECT_TRUE(aliases.contains("\n         dir:ls\n")) << aliases;
}

TEST(ShellMappings, NamesVolumes) {
  RunningShell shell({{"a.txt", "a"}});
  shell.AddDiskWith({{"b.txt", "b"}});
  // The first "map -r" gives the disk added above its names, FS1 and BLK1, on which the later
  // entries rely. Without its colon "map -d new" is refused and the mapping stays, so the next
  // entry can delete it and "type" then finds nothing. Asking for the unknown zz prints an error
  // but still succeeds, unlike deleting an unknown name.
  shell.Check({
      {"map -r",
       "Mapping table\n      FS0: Alias(s):F0:;BLK0:\n          PciRoot(0x0)/Pci(0x2,0x0)\n"
       "      FS1: Alias(s):F1:;BLK1:\n          PciRoot(0x0)/Pci(0x3,0x0)\n",
       SHELL_SUCCESS},
      {"map new: fs1:", "Mapping table\n      FS1: Alias(s):F1:;BLK1:;new:\n          PciRoot(0x0)/Pci(0x3,0x0)\n"},
      {"type new:\\b.txt", "b\n"},
      {"map -sfo",
       "ShellCommand,\"map\"\nMappings,\"FS0:\",\"PciRoot(0x0)/Pci(0x2,0x0)\",\"\"\n"
       "Mappings,\"FS1:\",\"PciRoot(0x0)/Pci(0x3,0x0)\",\"\"\n"},
      {"map my-disk fs0:", "map: Invalid argument - 'my-disk'\n", SHELL_INVALID_PARAMETER},
      {"map other fs0", "map: Invalid argument - 'fs0'\n", SHELL_INVALID_PARAMETER},
      {"map -d new", "map: Cannot find mapped device - 'new'\n", SHELL_INVALID_PARAMETER},
      {"map -d new:", "", SHELL_SUCCESS},
      {"type new:\\b.txt", "type: Cannot open file - 'new:\\b.txt'\n", SHELL_NOT_FOUND},
      {"map zz", "Mapping table\nmap: Cannot find mapped device - 'zz'\n", SHELL_SUCCESS},
      {"map -d x -v", "map: Parameters conflict.\n", SHELL_INVALID_PARAMETER},
      {"map -t hd,zz", std::nullopt, SHELL_INVALID_PARAMETER},
  });
}

TEST(ShellReset, RefusesConflictsBeforeWritingAnything) {
  RunningShell shell;
  shell.Check({{"reset -fwui -w -c", "reset: Too many arguments.\n", SHELL_INVALID_PARAMETER}});
  // The -fwui flag works through OsIndications, so a variable left behind would take effect at a
  // later restart even though the command was refused. The prompt below shows that no reset
  // happened either.
  EXPECT_FALSE(ReadVariableToPool(u"OsIndications", EFI_GLOBAL_VARIABLE).has_value());
  EXPECT_TRUE(shell.IsAtPrompt());
}

}  // namespace
}  // namespace lumvo::tests
