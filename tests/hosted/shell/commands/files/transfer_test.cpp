// cp, mv, rm and mkdir, within a volume and between two.
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// Runs the commands that copy, move, delete and create, checks their messages, and then reads
// files back to see what really happened on the volumes. ReadFile gives the contents, an empty
// string for a directory, and nullopt for a name that is gone; a second argument of 1 reads the
// added disk. Where a command stops at a question, such as this one, Run or Check ends there and
// Reply must answer before the next command. The question has no newline, because the echoed
// answer follows on the same line.
const std::string kQuestion = "Destination file already exists.  Overwrite? Yes, No, All, Cancel ";

// Printed for each file or directory as it is copied; "- [ok]" comes once per command and is
// therefore added by the tests.
std::string Copying(const std::string& from, const std::string& to) { return "Copying " + from + " -> " + to + "\n"; }
// Printed once for each source named, even when a whole tree goes to another volume.
std::string Moving(const std::string& from, const std::string& to) { return "Moving " + from + " -> " + to + "\n"; }

TEST(ShellCopy, CopiesFilesAndTrees) {
  RunningShell shell({{"a.txt", "alpha"},
                      {"b.txt", "beta"},
                      {"d/e.txt", "echo"},
                      {"d/f/g.txt", "golf"},
                      {"a[1]/x.txt", "bracket"},
                      {"backup/", ""}});
  // backup exists already, so sources are placed inside it under their own names. -q drops the
  // progress lines but keeps "- [ok]". Taken as a pattern, a[1] would mean the name a1 and miss
  // the directory that a?1? has found.
  shell.Check({
      {"cp a.txt c.txt", Copying("FS0:\\a.txt", "FS0:\\c.txt") + "- [ok]\n", SHELL_SUCCESS},
      {"cp a.txt b.txt backup",
       Copying("FS0:\\a.txt", "FS0:\\backup\\a.txt") + Copying("FS0:\\b.txt", "FS0:\\backup\\b.txt") + "- [ok]\n"},
      {"cp -q -r d backup", "- [ok]\n"},
      // The name found is taken as it is, not as a pattern once more.
      {"cp -r a?1? backup", Copying("FS0:\\a[1]", "FS0:\\backup\\a[1]") +
                                Copying("FS0:\\a[1]\\x.txt", "FS0:\\backup\\a[1]\\x.txt") + "- [ok]\n"},
      {"cd d", ""},
      // A leading backslash starts at the root, also for a new file.
      {"cp e.txt \\new.txt", Copying("FS0:\\d\\e.txt", "FS0:\\new.txt") + "- [ok]\n"},
      {"cd \\", ""},
  });
  EXPECT_EQ(shell.ReadFile("c.txt"), "alpha");
  EXPECT_EQ(shell.ReadFile("backup/a.txt"), "alpha");
  EXPECT_EQ(shell.ReadFile("backup/b.txt"), "beta");
  EXPECT_EQ(shell.ReadFile("backup/d/f/g.txt"), "golf");
  EXPECT_EQ(shell.ReadFile("backup/a[1]/x.txt"), "bracket");
  EXPECT_EQ(shell.ReadFile("new.txt"), "echo");
  // The copy was made while d was the current directory, so a file here would mean the leading
  // backslash was ignored.
  EXPECT_EQ(shell.ReadFile("d/new.txt"), std::nullopt);

  // Paths are compared without regard to case, so A.TXT is a.txt. A tree may go neither into
  // itself nor onto the directory that holds it. In contrast to mv, one missing source stops cp
  // before it copies the others: no progress line for a.txt appears. "?.txt" fits a.txt, b.txt and
  // c.txt, so it names no single destination.
  shell.Check({
      {"cp a.txt a.txt", "cp: The source and destination are the same.\n", SHELL_INVALID_PARAMETER},
      {"cp A.TXT fs0:\\a.txt", "cp: The source and destination are the same.\n", SHELL_INVALID_PARAMETER},
      {"cp d e", "cp: Copying a directory requires -r.\n", SHELL_INVALID_PARAMETER},
      {"cp -r d d", "cp: The source and destination are the same.\n", SHELL_INVALID_PARAMETER},
      {"cp -r d d\\f", "cp: The source and destination are the same.\n", SHELL_INVALID_PARAMETER},
      {"cp -r fs0:\\d\\f fs0:\\d", "cp: The destination is a parent of the source.\n", SHELL_INVALID_PARAMETER},
      {"cp *.txt c.txt", "cp: 'FS0:\\c.txt' is not a directory.\n", SHELL_INVALID_PARAMETER},
      {"cp -r d c.txt", "cp: 'FS0:\\c.txt' is not a directory.\n", SHELL_INVALID_PARAMETER},
      {"cp none.txt x", "cp: File not found - 'none.txt'\n", SHELL_NOT_FOUND},
      {"cp a.txt none.txt x", "cp: File not found - 'none.txt'\n", SHELL_NOT_FOUND},
      {"cp a.txt no\\such\\x.txt", "cp: The specified path does not exist - 'FS0:\\no\\such\\x.txt'\n",
       SHELL_DEVICE_ERROR},
      {"cp a.txt ?.txt", "cp: The destination '?.txt' is ambiguous.\n", SHELL_INVALID_PARAMETER},
      {"cp", "cp: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"cp -x a b", "cp: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
  });
}

TEST(ShellCopy, ComparesWholePathItems) {
  RunningShell shell({{"a/x.txt", "x"}, {"ab/a/y.txt", "y"}});
  // As plain text, fs0:\a is a prefix of fs0:\ab\a, yet it is not its parent. A comparison by
  // characters would refuse this copy.
  shell.Check({{"cp -q -r fs0:\\ab\\a fs0:\\a", "- [ok]\n", SHELL_SUCCESS}});
  EXPECT_EQ(shell.ReadFile("a/a/y.txt"), "y");
}

TEST(ShellCopy, AsksBeforeOverwriting) {
  RunningShell shell({{"src/1.txt", "new 1"},
                      {"src/2.txt", "new 2"},
                      {"src/3.txt", "new 3"},
                      {"dst/1.txt", "old 1"},
                      {"dst/2.txt", "old 2"},
                      {"dst/3.txt", "old 3"},
                      {"ro.txt", "old"}});
  // Sends one reply per letter and returns the output up to the next stop. With fewer letters than
  // questions, the shell is left waiting: "ny" answers for files 1 and 2 and leaves the question
  // for file 3 open.
  const auto copy_all = [&shell](const std::string& answers) {
    std::string output = shell.Run("cp src\\* dst");
    for (const char answer : answers) output += shell.Reply(std::string{answer});
    return output;
  };
  const auto copying = [](char number) {
    return Copying("FS0:\\src\\" + std::string{number} + ".txt", "FS0:\\dst\\" + std::string{number} + ".txt");
  };
  EXPECT_EQ(copy_all("ny"),
            copying('1') + kQuestion + "n\n" + copying('2') + kQuestion + "y\n" + copying('3') + kQuestion);
  // Answers the question left open above. Declining a file is no failure, so the command still
  // ends with "- [ok]".
  EXPECT_EQ(shell.Reply("n"), "n\n- [ok]\n");
  EXPECT_EQ(shell.ReadFile("dst/1.txt"), "old 1");
  EXPECT_EQ(shell.ReadFile("dst/2.txt"), "new 2");
  EXPECT_EQ(shell.ReadFile("dst/3.txt"), "old 3");

  // Cancel ends the command at the first file, without "- [ok]" and without touching files 2 and
  // 3. dst/1.txt is still old because the earlier round declined it.
  EXPECT_EQ(copy_all("c"), copying('1') + kQuestion + "c\n");
  EXPECT_EQ(shell.LastError(), SHELL_ABORTED);
  EXPECT_EQ(shell.ReadFile("dst/1.txt"), "old 1");

  // "All" answers for the current file and the rest, so the question appears only once.
  EXPECT_EQ(copy_all("a"), copying('1') + kQuestion + "a\n" + copying('2') + copying('3') + "- [ok]\n");
  EXPECT_EQ(shell.ReadFile("dst/1.txt"), "new 1");
  EXPECT_EQ(shell.ReadFile("dst/3.txt"), "new 3");

  // Scripts copy without asking, and quietly.
  shell.WriteFile("src/1.txt", "newer");
  EXPECT_EQ(shell.RunScript("cp src\\1.txt dst"), "- [ok]\n");
  EXPECT_EQ(shell.ReadFile("dst/1.txt"), "newer");

  // A read-only destination is refused outright, without the question.
  shell.Check(
      {{"attrib +r ro.txt", ""}, {"cp src\\1.txt ro.txt", "cp: The destination is read-only.\n", SHELL_ACCESS_DENIED}});
  EXPECT_EQ(shell.ReadFile("ro.txt"), "old");
}

TEST(ShellCopy, GoesBetweenVolumes) {
  std::string big(300 * 1024, 0);
  // The values go 0, 1, 2, 4, 5, 7 and repeat only after 1280 bytes, which is no power of two, so
  // neighbouring blocks differ and a block copied to the wrong place shows up.
  for (size_t index = 0; index < big.size(); ++index) big[index] = static_cast<char>(index * 7 / 5);
  RunningShell shell({{"tree/a.bin", big},
                      {"tree/sub/b.txt", "bee"},
                      {"tree/sub/deeper/", ""},
                      {"large.bin", std::string(600 * 1024, 'L')}});
  // At 512 KiB the disk has room for the 300 KiB tree but not for the 600 KiB large.bin. The map
  // -r below gives it the name fs1.
  shell.AddDiskWith({{"small.bin", "keep me"}}, 512 * kKiB);
  shell.Check({
      {"map -r", std::nullopt},
      {"cp -q -r tree fs1:\\", "- [ok]\n", SHELL_SUCCESS},
      {"cp -q large.bin fs1:\\small.bin", "cp: Copy failure: insufficient capacity on destination media.\n",
       SHELL_VOLUME_FULL},
  });
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 300 KiB strings.
  EXPECT_TRUE(shell.ReadFile("tree/a.bin", 1) == big);
  EXPECT_EQ(shell.ReadFile("tree/sub/b.txt", 1), "bee");
  EXPECT_EQ(shell.ReadFile("tree/sub/deeper", 1), "");
  // The copy that did not fit left the old file whole, although -q had skipped the question about
  // overwriting.
  EXPECT_EQ(shell.ReadFile("small.bin", 1), "keep me");

  // Another name of the same volume still names the same file.
  shell.Check({
      {"map other fs1:", std::nullopt},
      {"cp -q fs1:\\small.bin other:\\small.bin", "cp: The source and destination are the same.\n",
       SHELL_INVALID_PARAMETER},
      {"cp -q -r fs1:\\tree other:\\tree\\sub", "cp: The source and destination are the same.\n",
       SHELL_INVALID_PARAMETER},
      {"mv fs1:\\small.bin other:\\small.bin", "Cannot move a directory into itself or its subdirectory.\n",
       SHELL_INVALID_PARAMETER},
  });
  EXPECT_EQ(shell.ReadFile("small.bin", 1), "keep me");
}

TEST(ShellMove, RenamesAndMoves) {
  RunningShell shell({{"a.txt", "alpha"},
                      {"b.txt", "beta"},
                      {"c.txt", "gamma"},
                      {"x.log", "1"},
                      {"y.log", "2"},
                      {"dir/inner/z.txt", "zulu"},
                      {"sub/", ""},
                      {"ro.txt", "read only"}});
  // Each move starts from the result of the one before: a.txt becomes a2.txt and then goes into
  // sub. The last entry finds the c.txt just moved there and stops at the question.
  shell.Check({
      {"mv a.txt a2.txt", Moving("FS0:\\a.txt", "FS0:\\a2.txt") + "- [ok]\n", SHELL_SUCCESS},
      {"mv a2.txt sub", Moving("FS0:\\a2.txt", "FS0:\\sub\\a2.txt") + "- [ok]\n"},
      {"mv c.txt \\sub", Moving("FS0:\\c.txt", "FS0:\\sub\\c.txt") + "- [ok]\n"},
      {"mv b.txt sub\\c.txt", Moving("FS0:\\b.txt", "FS0:\\sub\\c.txt") + kQuestion},
  });
  EXPECT_EQ(shell.Reply("y"), "y\n- [ok]\n");
  shell.Check({
      {"mv *.log sub\\c.txt", "mv: The destination is an existing file 'sub\\c.txt'.\n", SHELL_INVALID_PARAMETER},
      {"mv dir dir\\inner\\new", "Cannot move a directory into itself or its subdirectory.\n", SHELL_INVALID_PARAMETER},
      {"mv dir DIR\\new", "Cannot move a directory into itself or its subdirectory.\n", SHELL_INVALID_PARAMETER},
      {"attrib +r ro.txt", ""},
      {"mv ro.txt sub", "Cannot move to or from a read-only file or directory 'FS0:\\ro.txt'\n",
       SHELL_INVALID_PARAMETER},
      {"mv missing.txt x.log sub",
       "mv: File not found - 'missing.txt'\n" + Moving("FS0:\\x.log", "FS0:\\sub\\x.log") + "- [ok]\n",
       SHELL_NOT_FOUND},
      {"cd dir\\inner", ""},
      {"mv \\dir \\sub", "Cannot move current working directory or its subdirectory.\n", SHELL_INVALID_PARAMETER},
      {"cd \\", ""},
      {"mv", "mv: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"mv -r a b", "mv: Unknown flag - '-r'\n", SHELL_INVALID_PARAMETER},
  });
  EXPECT_EQ(shell.ReadFile("sub/a2.txt"), "alpha");
  // b.txt replaced the "gamma" that c.txt had brought here.
  EXPECT_EQ(shell.ReadFile("sub/c.txt"), "beta");
  EXPECT_EQ(shell.ReadFile("sub/x.log"), "1");
  // *.log stood for two files and the destination was one existing file, so neither was moved by
  // that command.
  EXPECT_EQ(shell.ReadFile("y.log"), "2");
  EXPECT_EQ(shell.ReadFile("ro.txt"), "read only");
  EXPECT_EQ(shell.ReadFile("dir/inner/z.txt"), "zulu");
}

TEST(ShellMove, GoesBetweenVolumes) {
  RunningShell shell(
      {{"tree/a.txt", "a"}, {"tree/s/b.txt", "b"}, {"one.txt", "one"}, {"big.bin", std::string(1 << 20, 'B')}});
  // 512 KiB is too little for the 1 MiB big.bin, and the one.txt already there brings up the
  // question.
  shell.AddDiskWith({{"one.txt", "old"}}, 512 * kKiB);
  shell.Run("map -r");
  shell.Check({
      {"mv tree fs1:\\", Moving("FS0:\\tree", "FS1:\\tree") + "- [ok]\n", SHELL_SUCCESS},
      {"mv one.txt fs1:\\", Moving("FS0:\\one.txt", "FS1:\\one.txt") + kQuestion},
  });
  EXPECT_EQ(shell.Reply("y"), "y\n- [ok]\n");
  shell.Check({
      {"mv big.bin fs1:\\",
       Moving("FS0:\\big.bin", "FS1:\\big.bin") + "mv: Copy failure: insufficient capacity on destination media.\n",
       SHELL_INVALID_PARAMETER},
  });
  EXPECT_EQ(shell.ReadFile("tree/s/b.txt", 1), "b");
  EXPECT_EQ(shell.ReadFile("one.txt", 1), "one");
  // Between volumes the source has to disappear once its copy is made, trees included.
  EXPECT_EQ(shell.ReadFile("tree"), std::nullopt);
  EXPECT_EQ(shell.ReadFile("one.txt"), std::nullopt);
  // A move that ran out of room must leave the source in place at its full size.
  EXPECT_EQ(shell.ReadFile("big.bin")->size(), 1UZ << 20);
}

TEST(ShellDelete, DeletesFilesAndTrees) {
  RunningShell shell({{"a.txt", ""},
                      {"b.txt", ""},
                      {"ro.txt", ""},
                      {"z.txt", ""},
                      {"tree/x/y.txt", ""},
                      {"dots/.hidden", ""},
                      {"here/inner/", ""}});
  // A name that is not found stops rm before it deletes anything, which is why a.txt is still
  // there for the next entry. A read-only file is only skipped: z.txt goes, but the status is
  // SHELL_ACCESS_DENIED. A directory with something in it asks first.
  shell.Check({
      {"attrib +r ro.txt", ""},
      {"rm a.txt none.txt", "rm: File not found - 'none.txt'\n", SHELL_NOT_FOUND},
      {"rm a.txt", "Deleting 'FS0:\\a.txt'\nDelete successful.\n", SHELL_SUCCESS},
      {"rm z.txt ro.txt", "rm: 'FS0:\\ro.txt' is read-only\nDeleting 'FS0:\\z.txt'\nDelete successful.\n",
       SHELL_ACCESS_DENIED},
      {"rm z.txt", "rm: File not found - 'z.txt'\n", SHELL_NOT_FOUND},
      {"rm tree", "Remove Subtree 'FS0:\\tree' [y/n]?"},
  });
  EXPECT_EQ(shell.Reply("n"), "n\n");
  EXPECT_EQ(shell.LastError(), SHELL_ABORTED);
  // A name that merely begins with a dot counts.
  shell.Check({{"rm dots", "Remove Subtree 'FS0:\\dots' [y/n]?"}});
  // The contents go before the directory that holds them.
  EXPECT_EQ(shell.Reply("y"),
            "y\nDeleting 'FS0:\\dots\\.hidden'\nDelete successful.\nDeleting 'FS0:\\dots'\nDelete successful.\n");
  // -q neither asks nor prints, even for a tree. The root and a directory above the current one
  // are invalid targets, hence the cd into here\inner first.
  shell.Check({
      {"rm -q tree", "", SHELL_SUCCESS},
      {"rm fs0:\\", "Delete error.  Invalid target 'FS0:\\'\n", SHELL_INVALID_PARAMETER},
      {"cd here\\inner", ""},
      {"rm \\here", "Delete error.  Invalid target 'FS0:\\here'\n", SHELL_INVALID_PARAMETER},
      {"cd \\", ""},
      {"rm", "rm: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"rm -x a", "rm: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
  });
  EXPECT_EQ(shell.ReadFile("b.txt"), "");
  EXPECT_EQ(shell.ReadFile("ro.txt"), "");
  EXPECT_EQ(shell.ReadFile("tree"), std::nullopt);
  EXPECT_EQ(shell.ReadFile("dots"), std::nullopt);
  EXPECT_EQ(shell.ReadFile("here/inner"), "");
}

TEST(ShellDelete, MakesDirectories) {
  RunningShell shell({{"there/", ""}, {"file", ""}});
  // Missing parents are made along the way, so a\b\c creates three directories. An existing name
  // is reported but does not stop the rest: new is still made after there.
  shell.Check({
      {"mkdir a\\b\\c", "", SHELL_SUCCESS},
      {"mkdir x y", ""},
      {"mkdir there new", "Directory 'there' already exists.\n", SHELL_INVALID_PARAMETER},
      {"mkdir file\\sub", "Directory 'file\\sub' unable to create.\n", SHELL_ACCESS_DENIED},
      {"mkdir", "mkdir: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"mkdir -p a", "mkdir: Unknown flag - '-p'\n", SHELL_INVALID_PARAMETER},
  });
  for (const char* directory : {"a/b/c", "x", "y", "new"}) EXPECT_EQ(shell.ReadFile(directory), "") << directory;
}

}  // namespace
}  // namespace lumvo::tests
