// The hex editor, driven through a terminal, on a file and on the blocks of a disk.
#include "base/image/image.h"
#include "firmware_core/devices/cpu_io/cpu_io.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

using keys::Control;

class HexeditTest : public ::testing::Test {
 protected:
  // The editor needs the processor's I/O protocol, which the machine's own parts install.
  void SetUp() override { ASSERT_TRUE(firmware_core::devices::cpu_io::InstallCpuIo(ImageHandle())); }

  void Hexedit(const std::string& arguments) {
    shell.Type("hexedit " + arguments + "\r");
    ASSERT_TRUE(TitleRow().contains("UEFI HEXEDIT")) << shell.Display().Text();
  }

  std::string TitleRow() const { return shell.Display().Row(0); }
  std::string StatusRow() const { return shell.Display().Row(24); }

  RunningShell shell{{{"b.bin", std::string("ABCDEFGHIJKLMNOP\x01\x7F", 18)}}};
};

TEST_F(HexeditTest, ShowsChangesAndSavesAFile) {
  Hexedit("b.bin");
  EXPECT_EQ(shell.Display().Row(1), "00000000 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
  EXPECT_EQ(shell.Display().Row(2).substr(0, 60), "00000010 01 7F" + std::string(45, ' ') + ".");
  // Two digits set a byte and go on to the next; after the last byte they add one.
  shell.Type("5a" + keys::kDelete);  // Z, and B removed.
  shell.Type(keys::kDown + keys::kEnd + "ff");
  EXPECT_TRUE(TitleRow().contains("Modified")) << TitleRow();
  // Cut the two bytes at offsets 1 and 2, and paste them before the first.
  shell.Type(Control('G'));
  shell.Type("1\r");
  shell.Type(Control('T') + keys::kRight + Control('D') + Control('X'));
  shell.Type(keys::kHome + Control('V'));
  shell.Type(Control('S'));
  shell.Type("\r");
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt()) << shell.Display().Text();
  EXPECT_EQ(shell.ReadFile("b.bin"), std::string("CDZEFGHIJKLMNOP\x01\x7F\xFF", 18));
}

TEST_F(HexeditTest, EditsBlocksOfADiskAndKeepsTheirSize) {
  std::vector<uint8_t> image(4 * 512, 0x11);
  FakeDisk& disk = shell.AddDisk(image);
  shell.Run("map -r");
  const std::string mapping = "blk1";
  Hexedit("-d " + mapping + " 1 2");
  EXPECT_TRUE(TitleRow().contains("Offset 1 | Size 2")) << TitleRow();
  shell.Type(keys::kDelete);
  EXPECT_TRUE(StatusRow().contains("Disk/Mem Buffer Length should not be changed")) << StatusRow();
  shell.Type(Control('S'));
  shell.Type("y");
  EXPECT_EQ(disk.bytes, image);
  // Leaving with "yes" keeps the editor, as nothing could be written.
  shell.Type(Control('Q'));
  shell.Type("y");
  EXPECT_FALSE(shell.IsAtPrompt());
  shell.Type(Control('Q'));
  shell.Type("n");
  EXPECT_EQ(disk.bytes, image);

  Hexedit("-d " + mapping + " 1 2");
  shell.Type("00");
  shell.Type(Control('G'));
  shell.Type("3FF\r");
  shell.Type("ab");
  shell.Type(Control('S'));
  EXPECT_TRUE(StatusRow().contains("Dangerous to save disk/mem buffer.")) << StatusRow();
  shell.Type("y");
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt()) << shell.Display().Text();
  image[512] = 0x00;
  image[512 + 0x3FF] = 0xAB;
  EXPECT_EQ(disk.bytes, image);
}

TEST_F(HexeditTest, RefusesWrongArguments) {
  shell.Check({
      {"hexedit a b", "hexedit: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"hexedit -d blk0 0", "hexedit: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"hexedit -d blk0 0 x", "hexedit: Missing argument for flag - '-d'\n", SHELL_INVALID_PARAMETER},
  });
  shell.Type("hexedit -d blk9 0 1\r");
  EXPECT_TRUE(shell.Display().Shows("Cannot Find Device")) << shell.Display().Text();
  EXPECT_EQ(shell.LastError(), SHELL_UNSUPPORTED);
}

}  // namespace
}  // namespace lumvo::tests
