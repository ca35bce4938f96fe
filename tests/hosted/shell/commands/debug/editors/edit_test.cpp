// The text editor, driven through a terminal: what it shows, and the bytes that it saves.
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

using keys::Control;

class EditTest : public ::testing::Test {
 protected:
  // Starts the editor on the file and waits for its screen.
  void Edit(const std::string& name) {
    shell.Type("edit " + name + "\r");
    ASSERT_TRUE(TitleRow().contains("UEFI EDIT")) << shell.Display().Text();
  }

  // Saves under the file's own name, and leaves.
  void SaveAndQuit() {
    shell.Type(Control('S'));
    shell.Type("\r");
    Quit();
  }

  void Quit() {
    shell.Type(Control('Q'));
    EXPECT_TRUE(shell.IsAtPrompt()) << shell.Display().Text();
  }

  std::string TitleRow() const { return shell.Display().Row(0); }
  std::string StatusRow() const { return shell.Display().Row(24); }

  RunningShell shell{{{"a.txt", "alpha\r\nbeta\r\ngamma\r\n"},
                      {"lf.txt", "one\ntwo"},
                      {"wide.txt", UnicodeFile("x\ny\n")},
                      {"odd.txt", "\xFF\xFE\x41"},
                      {"percent.txt", "50%N off %Hbold\x1B[2J"},
                      {"sub/", ""}}};
};

TEST_F(EditTest, TypesMovesCutsPastesAndSaves) {
  Edit("a.txt");
  EXPECT_TRUE(StatusRow().contains("4 Lines Read")) << StatusRow();
  EXPECT_TRUE(TitleRow().contains("a.txt                   ") && TitleRow().contains("ASCII")) << TitleRow();
  shell.Type(keys::kEnd + "!" + keys::kDown + keys::kHome + "<");
  EXPECT_TRUE(TitleRow().contains("Modified")) << TitleRow();
  shell.Type(Control('K'));  // Cuts "<beta".
  shell.Type(keys::kDown + Control('U'));
  // A new line at the end, split from the last one, and a character overwritten.
  shell.Type(keys::kPageDown + keys::kEnd + "\r" + "end" + keys::kInsert + keys::kHome + "E");
  EXPECT_TRUE(StatusRow().contains("OVR")) << StatusRow();
  // Backspace at the start of a line joins it to the one before; Delete at a line's end joins the next.
  shell.Type(keys::kUp + keys::kHome + keys::kBackspace + keys::kEnd + keys::kDelete);
  SaveAndQuit();
  EXPECT_EQ(shell.ReadFile("a.txt"), "alpha!\r\ngamma\r\n<betaEnd");
}

TEST_F(EditTest, KeepsTheEncodingAndTheLineEnds) {
  Edit("lf.txt");
  shell.Type(keys::kDown + keys::kEnd + "\r3");
  SaveAndQuit();
  EXPECT_EQ(shell.ReadFile("lf.txt"), "one\ntwo\n3");

  Edit("wide.txt");
  EXPECT_TRUE(TitleRow().contains("UNICODE")) << TitleRow();
  shell.Type("-");
  SaveAndQuit();
  EXPECT_EQ(shell.ReadFile("wide.txt"), UnicodeFile("-x\ny\n"));

  // File Type turns it into ASCII.
  Edit("wide.txt");
  shell.Type(keys::Function(9));
  SaveAndQuit();
  EXPECT_EQ(shell.ReadFile("wide.txt"), "-x\ny\n");
}

TEST_F(EditTest, SearchesAndReplaces) {
  shell.WriteFile("s.txt", "cat dog cat\r\nbird cat\r\ncat");
  Edit("s.txt");
  shell.Type(Control('F'));
  shell.Type("bird\r");
  shell.Type("n");  // No further match wanted.
  EXPECT_EQ(StatusRow().substr(0, 5), " 2,1 ") << StatusRow();
  shell.Type(keys::kUp + keys::kHome + Control('R'));
  shell.Type("cat\r");
  shell.Type("cats\r");
  shell.Type("y");  // Replaces the first,
  shell.Type("y");  // looks for the next,
  shell.Type("n");  // leaves it,
  shell.Type("y");
  shell.Type("a");  // and replaces all from the third on, without finding its own replacements again.
  shell.Type(Control('F'));
  shell.Type("zebra\r");
  EXPECT_TRUE(StatusRow().contains("Search String Not Found")) << StatusRow();
  SaveAndQuit();
  EXPECT_EQ(shell.ReadFile("s.txt"), "cats dog cat\r\nbird cats\r\ncats");
}

TEST_F(EditTest, AsksBeforeLosingChanges) {
  Edit("a.txt");
  shell.Type("x");
  shell.Type(Control('Q'));
  EXPECT_TRUE(StatusRow().contains("File modified. Save (Yes/No/Cancel) ?")) << StatusRow();
  shell.Type("x");  // Asks again.
  shell.Type("c");
  EXPECT_FALSE(shell.IsAtPrompt());
  shell.Type(Control('Q'));
  shell.Type("n");
  EXPECT_TRUE(shell.IsAtPrompt());
  EXPECT_EQ(shell.ReadFile("a.txt"), "alpha\r\nbeta\r\ngamma\r\n");
}

TEST_F(EditTest, SavesUnderAnotherNameAndAsksToOverwrite) {
  Edit("a.txt");
  shell.Type(Control('S'));
  EXPECT_TRUE(StatusRow().contains("File to Save: [a.txt]")) << StatusRow();
  shell.Type("lf.txt\r");
  EXPECT_TRUE(StatusRow().contains("File exists. Overwrite")) << StatusRow();
  shell.Type("n");
  shell.Type(Control('S'));
  shell.Type("b.txt\r");
  EXPECT_TRUE(TitleRow().contains("b.txt")) << TitleRow();
  Quit();
  EXPECT_EQ(shell.ReadFile("lf.txt"), "one\ntwo");
  EXPECT_EQ(shell.ReadFile("b.txt"), "alpha\r\nbeta\r\ngamma\r\n");
}

TEST_F(EditTest, ANewFileIsAsciiAndIsMadeOnlyWhenSaved) {
  Edit("new.txt");
  EXPECT_TRUE(StatusRow().contains("0 Lines Read")) << StatusRow();
  EXPECT_EQ(shell.ReadFile("new.txt"), std::nullopt);
  shell.Type("one\rtwo");
  SaveAndQuit();
  EXPECT_EQ(shell.ReadFile("new.txt"), "one\r\ntwo");

  shell.Type("edit\r");
  EXPECT_TRUE(TitleRow().contains("NewFile0.txt")) << TitleRow();
  Quit();
}

TEST_F(EditTest, ShowsTextAsItIs) {
  Edit("percent.txt");
  EXPECT_EQ(shell.Display().Row(1), "50%N off %Hbold[2J");
  EXPECT_FALSE(shell.Display().CellOf("bold").bright);
  Quit();
}

TEST_F(EditTest, KeysOfTheMenuAndUnknownOnes) {
  Edit("a.txt");
  shell.Type(keys::Function(11));
  EXPECT_TRUE(StatusRow().contains("Unknown Command")) << StatusRow();
  shell.Type("\t");
  EXPECT_FALSE(TitleRow().contains("Modified"));
  shell.Type(Control('G'));
  shell.Type("9\r");
  EXPECT_TRUE(StatusRow().contains("No Such Line")) << StatusRow();
  shell.Type(Control('G'));
  shell.Type("3\r");
  EXPECT_EQ(StatusRow().substr(0, 5), " 3,1 ");
  // Ctrl-S with the Ctrl bit, as a terminal's escape sequence gives it, is no halt but Save.
  shell.Type(Control('E'));
  EXPECT_TRUE(shell.Display().Shows("Use Ctrl-W to exit this help"));
  shell.Type(Control('W'));
  EXPECT_FALSE(shell.Display().Shows("Use Ctrl-W to exit this help"));
  Quit();
}

TEST_F(EditTest, RefusesWhatItCannotEdit) {
  shell.Check({
      {"edit a.txt b.txt", "edit: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"edit \"a|b\"", "edit: Invalid argument - 'a|b'\n", SHELL_INVALID_PARAMETER},
      {"edit -x", "edit: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
  });
  shell.Type("edit sub\r");
  EXPECT_TRUE(shell.IsAtPrompt());
  EXPECT_TRUE(shell.Display().Shows("edit: Directory Can Not Be Edited")) << shell.Display().Text();
  EXPECT_EQ(shell.LastError(), SHELL_UNSUPPORTED);
  shell.Type("edit odd.txt\r");
  EXPECT_TRUE(shell.Display().Shows("edit: File Format Wrong")) << shell.Display().Text();
}

TEST(EditSaving, AFailedSaveLeavesTheOldFileWhole) {
  const std::string text(2'500'000, 'x');
  RunningShell shell({{"big.txt", text}});
  shell.Type("edit big.txt\r");
  shell.Type("y");
  shell.Type(keys::Control('S'));
  shell.Type("\r");
  EXPECT_TRUE(shell.Display().Row(24).contains("Write File Failed")) << shell.Display().Row(24);
  shell.Type(keys::Control('Q'));
  shell.Type("n");
  EXPECT_EQ(shell.ReadFile("big.txt"), text);
  EXPECT_EQ(shell.Run("ls -a"), shell.Run("ls -a big.txt"));
}

}  // namespace
}  // namespace lumvo::tests
