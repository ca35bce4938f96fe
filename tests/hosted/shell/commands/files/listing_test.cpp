// ls, attrib, cd, vol, type and the standard-format output that parse reads.
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// Runs commands in a shell over a small volume seeded by each test and compares what they print,
// in whole or in part, with text put together here. Line and Footer rebuild the rows and totals of
// ls, and this stamp stands in each row. The entries of a Check list run in order on one shell, so
// attributes, the current directory, redirected files and the volume label left by one entry
// decide what later ones print.
const std::string kTime = "05/06/2024  07:08";

// Both choices of a marker are equally wide, seven and two characters, so the columns stay
// aligned. The size is right-aligned in 11 columns: "1" gets ten spaces. A size longer than that
// would make the unsigned subtraction wrap to a huge count.
std::string Line(const std::string& size, const std::string& name, bool directory = false, bool read_only = false) {
  return kTime + (directory ? " <DIR> " : "       ") + (read_only ? "r " : "  ") + std::string(11 - size.size(), ' ') +
         size + "  " + name + "\n";
}

std::string Footer(int files, int bytes, int directories) {
  // A 32-bit int takes at most 11 characters, sign included, so the subtraction cannot wrap here.
  const auto column = [](int number) {
    const std::string text = std::to_string(number);
    return std::string(11 - text.size(), ' ') + text;
  };
  return column(files) + " File(s) " + column(bytes) + " bytes\n" + column(directories) + " Dir(s)\n";
}

TEST(ShellListing, FiltersByAttributes) {
  // Lengths of 1 to 4 bytes tell the rows apart and carry into the footers: plain ls shows 1 + 4 =
  // 5 bytes.
  RunningShell shell({{"plain.txt", "1"}, {"hidden.txt", "22"}, {"both.txt", "333"}, {"run.efi", "4444"}});
  shell.Check({{"attrib +h hidden.txt", ""}, {"attrib +h +s both.txt", ""}, {"attrib +r run.efi", ""}});
  const std::string header = "Directory of: FS0:\\\n";
  // A filter such as -ahs wants both attributes at once, so only both.txt passes. A filter that
  // matches nothing still succeeds with a zero footer, while a name pattern without a match is
  // SHELL_NOT_FOUND. The first attrib listing has to come before the entry that clears H, S and R;
  // A survives that.
  shell.Check({
      {"ls", header + Line("1", "plain.txt") + Line("4", "run.efi", false, true) + Footer(2, 5, 0)},
      {"ls -ahs", header + Line("3", "both.txt") + Footer(1, 3, 0)},
      {"ls -AH", header + Line("3", "both.txt") + Line("2", "hidden.txt") + Footer(2, 5, 0)},
      // The letters after "-a": all five and a repeated one show everything, all five alone what has them all.
      {"ls -aarhsdA", header + Line("3", "both.txt") + Line("2", "hidden.txt") + Line("1", "plain.txt") +
                          Line("4", "run.efi", false, true) + Footer(4, 10, 0)},
      {"ls -aarhsd", header + Footer(0, 0, 0), SHELL_SUCCESS},
      {"ls -arhsda", header + Footer(0, 0, 0), SHELL_SUCCESS},
      {"ls -ax", "ls: Invalid argument - '-ax'\n", SHELL_INVALID_PARAMETER},
      {"ls -z", "ls: Unknown flag - '-z'\n", SHELL_INVALID_PARAMETER},
      {"ls a b", "ls: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"ls *.nsh", "ls: File Not Found - 'FS0:\\'\n", SHELL_NOT_FOUND},
      {"ls p*", header + Line("1", "plain.txt") + Footer(1, 1, 0), SHELL_SUCCESS},
      {"attrib", "Attrib:  ASH  both.txt\nAttrib:  A H  hidden.txt\nAttrib:  A    plain.txt\nAttrib:  A  R run.efi\n"},
      {"attrib +r -r plain.txt", "attrib: Parameters conflict.\n", SHELL_INVALID_PARAMETER},
      {"attrib +h none", "attrib: Cannot open file - 'none'\n", SHELL_NOT_FOUND},
      {"attrib -h -s -r *", ""},
      {"attrib", "Attrib:  A    both.txt\nAttrib:  A    hidden.txt\nAttrib:  A    plain.txt\nAttrib:  A    run.efi\n"},
  });
}

TEST(ShellListing, WalksDirectories) {
  RunningShell shell({{"top.txt", "t"}, {"d/e.txt", "ee"}, {"d/f/g.txt", "ggg"}, {"d/empty/", ""}});
  // With -r, a directory gets a header and footer only if something in it matches, so d\empty
  // stays out. Listed by itself, it still counts "." and ".." as two directories. The cd entries
  // build on each other: fs0:f is resolved from FS0:\d and leads to FS0:\d\f.
  shell.Check({
      {"ls -r *.txt", "Directory of: FS0:\\\n" + Line("1", "top.txt") + Footer(1, 1, 0) + "Directory of: FS0:\\d\\\n" +
                          Line("2", "e.txt") + Footer(1, 2, 0) + "Directory of: FS0:\\d\\f\\\n" + Line("3", "g.txt") +
                          Footer(1, 3, 0)},
      // Found in a subdirectory, though not in the last one walked.
      {"ls -r e.txt", "Directory of: FS0:\\d\\\n" + Line("2", "e.txt") + Footer(1, 2, 0), SHELL_SUCCESS},
      {"ls -r none.txt", "ls: File Not Found - 'FS0:\\'\n", SHELL_NOT_FOUND},
      {"ls d\\empty",
       "Directory of: FS0:\\d\\empty\\\n" + Line("0", ".", true) + Line("0", "..", true) + Footer(0, 0, 2)},
      {"cd d\\f", ""},
      {"cd", "FS0:\\d\\f\n"},
      // A leading backslash starts at the root of the mapping.
      {"ls \\d\\e.txt", "Directory of: FS0:\\d\\\n" + Line("2", "e.txt") + Footer(1, 2, 0), SHELL_SUCCESS},
      {"cd ..", ""},
      {"cd", "FS0:\\d\n"},
      {"cd fs0:f", ""},
      {"cd", "FS0:\\d\\f\n"},
      {"cd \\", ""},
      {"cd", "FS0:\n"},
      {"cd top.txt", "cd: 'FS0:\\top.txt' is not a directory.\n", SHELL_NOT_FOUND},
      {"cd a b", "cd: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"cd fs1:\\", "cd: No mapping found.\n", SHELL_NOT_FOUND},
  });
}

TEST(ShellListing, ParsesStandardFormatOutput) {
  RunningShell shell({{"a.txt", "12345"}, {"b/", ""}});
  // Unlike in kTime, seconds are shown and the first two parts of the date change places.
  const std::string times = ",\"07:08:08\",\"06.05.2024\",\"00:00:00\",\"06.05.2024\",\"07:08:08\",\"06.05.2024\"\n";
  const std::string listed = shell.Run("ls -sfo");
  // The text between this beginning and the ending checked next is left uncompared.
  EXPECT_TRUE(listed.starts_with("ShellCommand,\"ls\"\nVolumeInfo,\"\",\"4169728\",\"FALSE\",\"")) << listed;
  EXPECT_TRUE(listed.ends_with("\",\"2048\"\nFileInfo,\"FS0:\\a.txt\",\"5\",\"2048\",\"a\"" + times +
                               "FileInfo,\"FS0:\\b\",\"0\",\"0\",\"d\"" + times))
      << listed;
  // o.txt holds two listings, the second appended, and -s picks one of them; without it the first
  // is read. Column 1 is the row's own name, so column 3 of VolumeInfo is the size. "File" matches
  // FileInfo by its beginning, and -i 2 takes the second such row. A third listing that does not
  // exist gives empty output and success, but a column past the end of the row is an error.
  shell.Check({
      {"ls -sfo b > o.txt", ""},
      {"ls -sfo a.txt >> o.txt", ""},
      {"parse o.txt FileInfo 2", "FS0:\\b\\\nFS0:\\\n", SHELL_SUCCESS},
      {"parse o.txt FileInfo 2 -s 2", "FS0:\\a.txt\n"},
      {"parse o.txt File 5 -i 2 -s 1", "d\n"},
      {"parse o.txt VolumeInfo 1", "VolumeInfo\n"},
      {"parse o.txt VolumeInfo 3", "4169728\n"},
      {"parse o.txt FileInfo 2 -s 3", "", SHELL_SUCCESS},
      {"parse o.txt VolumeInfo 7", "parse: Missing argument for flag - 'Column Index'\n", SHELL_INVALID_PARAMETER},
      {"ls -sfo a.txt | parse FileInfo 3", "5\n", SHELL_SUCCESS},
      {"parse o.txt", "parse: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"parse FileInfo 2", "parse: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"parse o.txt FileInfo 2 3", "parse: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"parse none.txt FileInfo 2", "parse: Cannot open file - 'none.txt'\n", SHELL_NOT_FOUND},
      {"parse b FileInfo 2", "parse: 'b' is not a file.\n", SHELL_NOT_FOUND},
  });
  // A caret escapes a quote or another caret. The blank line ends the reading: column 2 of T
  // prints only the first row, not "after".
  shell.WriteFile("q.txt", "ShellCommand,\"x\"\nT,\"a^\"b\",\"a^^b\"\n\nT,\"after\"\n");
  shell.Check({{"parse q.txt T 2", "a\"b\n"}, {"parse q.txt T 3", "a^b\n"}});
}

TEST(ShellListing, LabelsVolumes) {
  RunningShell shell({{"efi/", ""}});
  EXPECT_TRUE(shell.Run("vol -n SCRATCH").starts_with("Volume SCRATCH (rw)\n4169728 bytes total disk space\n"));
  EXPECT_TRUE(shell.Run("ls -sfo").contains("VolumeInfo,\"SCRATCH\","));
  EXPECT_TRUE(shell.Run("vol fs0:\\efi").starts_with("Volume SCRATCH (rw)\n"));
  // The first label has 12 characters, one or more too many; the next two hold a blank and a
  // wildcard.
  shell.Check({
      {"vol -n ABCDEFGHIJKL", "vol: Bad value - 'ABCDEFGHIJKL' for flag - '-n'\n", SHELL_INVALID_PARAMETER},
      {"vol -n \"A B\"", "vol: Invalid argument - 'A B'\n", SHELL_INVALID_PARAMETER},
      {"vol -n A*", "vol: Invalid argument - 'A*'\n", SHELL_INVALID_PARAMETER},
      {"vol -d -n X", "vol: Flags conflict with - '-d' and '-n'\n", SHELL_INVALID_PARAMETER},
      {"vol -n", "vol: Missing argument for flag - '-n'\n", SHELL_INVALID_PARAMETER},
      {"vol a b", "vol: Too many arguments.\n", SHELL_INVALID_PARAMETER},
  });
  EXPECT_TRUE(shell.Run("vol -d").starts_with("Volume  (rw)\n"));
}

TEST(ShellListing, TypesTextFiles) {
  using namespace std::string_literals;
  RunningShell shell({{"a.txt", "line\nnext\r\n\x80\x01z"},
                      {"u.txt", UnicodeFile("\u00e4h\tx\r\nsecond")},
                      {"big.txt", std::string(128 * 1024, 'b')},
                      {"d/", ""}});
  // Bytes that cannot be shown become dots, and a final newline is added. With -a the two-byte
  // characters are typed byte by byte, so the zero byte after "h" is a dot too.
  shell.Check({
      {"type a.txt", "line\nnext\n..z\n"},
      {"type u.txt", "\u00e4h.x\nsecond\n"},
      {"type -a u.txt", "....h...x..\n.s.e.c.o.n.d.\n"},
      {"type d", "type: 'd' is a directory\n", SHELL_NOT_FOUND},
      {"type none.txt", "type: Cannot open file - 'none.txt'\n", SHELL_NOT_FOUND},
      {"type -a -u a.txt", "type: Invalid argument - '-a & -u'\n", SHELL_INVALID_PARAMETER},
      {"type", "type: Too few arguments\n", SHELL_INVALID_PARAMETER},
  });
  EXPECT_EQ(shell.Run("type big.txt"), std::string(128 * 1024, 'b') + "\n");
}

}  // namespace
}  // namespace lumvo::tests
