// The hex editor, driven through a terminal, on a file, on the blocks of a disk and on memory.
#include <cstring>

#include "base/image/image.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/cpu_io/cpu_io.h"
#include "tests/support/shell/running_shell.h"
#include "uefi/protocol/cpu_io.h"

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

TEST_F(HexeditTest, SavesAFileThatShrinks) {
  shell.WriteFile("c.bin", std::string(100, 'z'));
  Hexedit("b.bin");
  shell.Type(keys::kDelete + keys::kDelete + keys::kDelete);
  shell.Type(Control('S'));
  shell.Type("\r");
  // The same bytes over a longer file leave none of its own behind.
  shell.Type(Control('S'));
  shell.Type("c.bin\r");
  EXPECT_TRUE(StatusRow().contains("File exists. Overwrite")) << StatusRow();
  shell.Type("y");
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt()) << shell.Display().Text();
  const std::string shorter("DEFGHIJKLMNOP\x01\x7F", 15);
  EXPECT_EQ(shell.ReadFile("b.bin"), shorter);
  EXPECT_EQ(shell.ReadFile("c.bin"), shorter);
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

TEST_F(HexeditTest, OpensADiskThroughItsQuestions) {
  const std::vector<uint8_t> image(4 * 512, 0x22);
  shell.AddDisk(image);
  shell.Run("map -r");
  Hexedit("b.bin");
  shell.Type("1");
  shell.Type(keys::kTab);  // Tab is Ctrl-I.
  EXPECT_TRUE(StatusRow().contains("Buffer modified. Save (Yes/No/Cancel) ?")) << StatusRow();
  shell.Type("n");
  EXPECT_TRUE(StatusRow().contains("Block Device to Open:")) << StatusRow();
  shell.Type("blk1\r");
  shell.Type("x\r");  // No number: asked again.
  EXPECT_TRUE(StatusRow().contains("First Block No.:")) << StatusRow();
  shell.Type("1\r");
  shell.Type("0\r");  // No blocks: asked again.
  EXPECT_TRUE(StatusRow().contains("Number of Blocks:")) << StatusRow();
  shell.Type("2\r");
  EXPECT_TRUE(TitleRow().contains("blk1") && TitleRow().contains("Offset 1 | Size 2")) << TitleRow();
  EXPECT_TRUE(shell.Display().Row(1).starts_with("00000000 22 22")) << shell.Display().Row(1);
  // A device that is not there leaves the blocks open.
  shell.Type(Control('I'));
  shell.Type("blk9\r0\r1\r");
  EXPECT_TRUE(StatusRow().contains("Cannot Find Device")) << StatusRow();
  EXPECT_TRUE(TitleRow().contains("Offset 1 | Size 2")) << TitleRow();
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt());
  EXPECT_EQ(shell.ReadFile("b.bin")->substr(0, 1), "A");
}

// Memory for the editor to read and write: 64 bytes at a fixed address, and nothing else.
class FakeMemory {
 public:
  static constexpr uint64_t kBase = 0x10000;

  FakeMemory() {
    current_ = this;
    protocol_.Mem = {Read, Write};
    installed_ = Must(InstalledProtocols::Install(nullptr, {{EFI_CPU_IO2_PROTOCOL::kGuid, &protocol_}}));
  }
  ~FakeMemory() {
    installed_ = {};
    current_ = nullptr;
  }

  std::array<uint8_t, 64> bytes{1, 2, 3};

 private:
  static uint8_t* At(EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count) {
    auto& bytes = current_->bytes;
    if (width != EfiCpuIoWidthUint8 || address < kBase || address - kBase > bytes.size() ||
        count > bytes.size() - (address - kBase)) {
      return nullptr;
    }
    return bytes.data() + (address - kBase);
  }
  static EFI_STATUS Read(EFI_CPU_IO2_PROTOCOL*, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                         void* buffer) {
    const uint8_t* place = At(width, address, count);
    if (place == nullptr) return EFI_UNSUPPORTED;
    std::memcpy(buffer, place, count);
    return EFI_SUCCESS;
  }
  static EFI_STATUS Write(EFI_CPU_IO2_PROTOCOL*, EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                          const void* buffer) {
    uint8_t* place = At(width, address, count);
    if (place == nullptr) return EFI_UNSUPPORTED;
    std::memcpy(place, buffer, count);
    return EFI_SUCCESS;
  }

  static inline FakeMemory* current_ = nullptr;
  EFI_CPU_IO2_PROTOCOL protocol_{};
  InstalledProtocols installed_;
};

TEST(HexeditMemory, EditsMemoryAndRefusesRangesItCannotRead) {
  RunningShell shell;
  FakeMemory memory;
  const auto title = [&] { return shell.Display().Row(0); };
  const auto status = [&] { return shell.Display().Row(24); };
  shell.Type("hexedit -m 0x10000 10\r");
  EXPECT_TRUE(title().contains("UEFI HEXEDIT Offset 10000 | Size A")) << title();
  EXPECT_TRUE(shell.Display().Row(1).starts_with("00000000 01 02 03 00")) << shell.Display().Row(1);
  shell.Type("ab");
  shell.Type(Control('S'));
  shell.Type("y");
  EXPECT_EQ(memory.bytes[0], 0xAB);
  EXPECT_EQ(memory.bytes[1], 0x02);

  // The questions of Open Memory ask again for what is no number, and refuse a range beyond 4 GiB.
  shell.Type("\r");  // Enter is Ctrl-M.
  shell.Type("zz\r");
  EXPECT_TRUE(status().contains("Starting Offset:")) << status();
  shell.Type("FFFFFFFF\r");
  shell.Type("0\r");
  EXPECT_TRUE(status().contains("Buffer Size:")) << status();
  shell.Type("2\r");
  EXPECT_TRUE(status().contains("Invalid parameter")) << status();
  // Memory that cannot be read leaves the old range open.
  shell.Type("\r");
  shell.Type("10038\r10\r");
  EXPECT_TRUE(status().contains("Read Device Error!")) << status();
  EXPECT_TRUE(title().contains("Offset 10000 | Size A")) << title();
  shell.Type("\r");
  shell.Type("10030\r10\r");
  EXPECT_TRUE(title().contains("Offset 10030 | Size 10")) << title();
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt());

  // A range that runs past the end of the address space.
  shell.Type("hexedit -m 0xFFFFFFFFFFFFFFF0 20\r");
  EXPECT_TRUE(shell.Display().Shows("Memory Specified Not Accessible")) << shell.Display().Text();
  EXPECT_EQ(shell.LastError(), SHELL_UNSUPPORTED);
}

TEST_F(HexeditTest, KeepsTheEditsOfAReadOnlyFile) {
  shell.Run("attrib +r b.bin");
  Hexedit("b.bin");
  shell.Type("00");
  shell.Type(Control('S'));
  shell.Type("\r");
  EXPECT_TRUE(StatusRow().contains("Access Denied")) << StatusRow();
  // Leaving with "yes" cannot save, and so stays.
  shell.Type(Control('Q'));
  shell.Type("y");
  EXPECT_TRUE(StatusRow().contains("Read Only File Can Not Be Saved")) << StatusRow();
  EXPECT_TRUE(TitleRow().contains("Modified")) << TitleRow();
  shell.Type(Control('Q'));
  shell.Type("n");
  EXPECT_TRUE(shell.IsAtPrompt());
  EXPECT_EQ(shell.ReadFile("b.bin")->substr(0, 2), "AB");
}

TEST_F(HexeditTest, OpensAFileThroughItsQuestion) {
  Hexedit("b.bin");
  shell.Type("1");
  shell.Type(Control('O'));
  shell.Type("c");  // Cancelled: the edit stays.
  EXPECT_TRUE(TitleRow().contains("Modified")) << TitleRow();
  shell.Type(Control('O'));
  shell.Type("n");
  EXPECT_TRUE(StatusRow().contains("File Name to Open:")) << StatusRow();
  shell.Type("a|b\r");
  EXPECT_TRUE(StatusRow().contains("Invalid File Name")) << StatusRow();
  EXPECT_TRUE(TitleRow().contains("b.bin") && !TitleRow().contains("Modified")) << TitleRow();
  shell.Type(Control('O'));
  shell.Type("c.bin\r");
  EXPECT_TRUE(TitleRow().contains("c.bin")) << TitleRow();
  EXPECT_EQ(shell.Display().Row(1), "00000000");
  shell.Type(Control('Q'));
  EXPECT_TRUE(shell.IsAtPrompt());
  EXPECT_EQ(shell.ReadFile("c.bin"), std::nullopt);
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
