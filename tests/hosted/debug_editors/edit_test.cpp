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
    ASSERT_TRUE(shell.Display().Row(0).contains("UEFI EDIT")) << shell.Display().Text();
  }

  // Saves under the file's own name, and leaves.
  void SaveAndQuit() {
    shell.Type(Control('S'));
    shell.Type("\r");
    shell.Type(Control('Q'));
    EXPECT_TRUE(shell.IsAtPrompt()) << shell.Display().Text();
  }

  std::string StatusRow() const { return shell.Display().Row(24); }

  RunningShell shell{{{"a.txt", "alpha\r\nbeta\r\ngamma\r\n"}, {"lf.txt", "one\ntwo"}}};
};

TEST_F(EditTest, TypesMovesCutsPastesAndSaves) {
  Edit("a.txt");
  EXPECT_TRUE(StatusRow().contains("4 Lines Read")) << StatusRow();
  EXPECT_EQ(shell.Display().Row(1).substr(0, 5), "alpha");
  shell.Type(keys::kEnd + "!" + keys::kDown + keys::kHome + "<");
  shell.Type(Control('K'));  // Cuts "<beta".
  shell.Type(keys::kDown + Control('U'));
  SaveAndQuit();
  EXPECT_EQ(shell.ReadFile("a.txt"), "alpha!\r\ngamma\r\n<beta\r\n");
}

}  // namespace
}  // namespace lumvo::tests
