// dblk, mode, sermode and loadpcirom at the shell's prompt.
#include "base/services/protocol.h"
#include "tests/support/hosted/stand_in.h"
#include "tests/support/shell/running_shell.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::tests {
namespace {

TEST(Dblk, ShowsTheBlocksOfADisk) {
  RunningShell shell;
  // The first byte of each block is its own number, so a dump tells which block was read. Block
  // 0x21 also gets a percent sign, which must come out in the text column as it is.
  Blob image(64 * 512);
  for (size_t block = 0; block < 64; ++block) image[block * 512] = static_cast<uint8_t>(block);
  image[0x21 * 512 + 1] = '%';
  shell.AddDisk(image);
  // The new disk has no name until the mappings are rebuilt. BLK1 is checked at once because every
  // later dblk command depends on it.
  const std::string mappings = shell.Run("map -r");
  ASSERT_TRUE(mappings.contains("BLK1:")) << mappings;

  // Numbers are hexadecimal even without 0x: 21 is block 33, whose first byte prints as "!". With
  // no count given, one block of 0x200 bytes is shown.
  const std::string one = shell.Run("dblk blk1 21");
  EXPECT_TRUE(one.starts_with("LBA 0000000000000021 Size 00000200 bytes BlkIo ")) << one;
  EXPECT_TRUE(one.contains("\n  00000000: 21 25 00 00 00 00 00 00-00 00 00 00 00 00 00 00  *!%..............*\n"))
      << one;
  EXPECT_TRUE(one.ends_with("\n  000001F0: 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00  *................*\n"));

  // At most sixteen blocks.
  const std::string many = shell.Run("dblk blk1 0x2 20");
  EXPECT_TRUE(many.starts_with("LBA 0000000000000002 Size 00002000 bytes")) << many;
  EXPECT_TRUE(many.contains("\n  00001E00: 11 00")) << many;
  EXPECT_TRUE(many.ends_with("\n  00001FF0: 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00  *................*\n"));

  // The disk has blocks 0 to 0x3F, so 40 is the first one past its end. It parses well and fails
  // in the read, which is why the status is a device error and not an invalid parameter.
  shell.Check({
      {"dblk", "dblk: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"dblk blk1 0 1 2", "dblk: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"dblk blk1 0 0", "dblk: Invalid argument - '0'\n", SHELL_INVALID_PARAMETER},
      {"dblk blk1 xyz", "dblk: Invalid argument - 'xyz'\n", SHELL_INVALID_PARAMETER},
      {"dblk blk9", "dblk: Invalid argument - 'blk9'\n", SHELL_INVALID_PARAMETER},
      {"dblk blk1 40", "dblk: Read file error - 'BlockIo'\n", SHELL_DEVICE_ERROR},
  });
}

TEST(Mode, ListsAndSwitchesModes) {
  RunningShell shell;
  const std::string modes = shell.Run("mode");
  EXPECT_TRUE(modes.starts_with("Available modes for console output device.\n  Col    80 Row    25  *\n")) << modes;
  ASSERT_TRUE(modes.contains("\n  Col   100 Row    31   \n")) << modes;

  // The two sizes may be written differently: 100 is decimal and 0x1f is 31, the pair that the
  // listing above offered.
  shell.Check({{"mode 100 0x1f", "", SHELL_SUCCESS}});
  EXPECT_EQ(SystemTable().ConOut->Mode->Mode, 2);
  EXPECT_TRUE(shell.Run("mode").contains("\n  Col   100 Row    31  *\n"));
  // The first entry goes back to 80 by 25. Read as hexadecimal, 50 and 19 would be that same mode,
  // so their refusal proves that they are taken as decimal.
  shell.Check({
      {"mode 80 25", "", SHELL_SUCCESS},
      {"mode 81 25", "mode: No matching mode found to set\n", SHELL_INVALID_PARAMETER},
      {"mode 80", "mode: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"mode 80 25 1", "mode: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      // Hexadecimal needs its 0x.
      {"mode 50 19", "mode: No matching mode found to set\n", SHELL_INVALID_PARAMETER},
      {"mode 5a 19", "mode: Invalid argument - '5a'\nmode: No matching mode found to set\n", SHELL_INVALID_PARAMETER},
  });
  // Mode 0 is the one of 80 by 25, and none of the refused commands after the switch has moved it.
  EXPECT_EQ(SystemTable().ConOut->Mode->Mode, 0);
}

TEST(Sermode, ShowsAndChangesThePort) {
  RunningShell shell;
  const std::string ports = shell.Run("sermode");
  ASSERT_TRUE(ports.ends_with(") - (115200, N, 8, 1)\n")) << ports;
  // The line begins with the handle's number, followed by an opening bracket. The number is cut
  // out of the output because the commands below need it and it is not fixed.
  const std::string handle = ports.substr(0, ports.find('('));

  // Parity letters may be lower case, and 15 stop bits mean 1.5. The port is read again after the
  // refusals and still has 9600, E, 7, 2, so a bad last argument does not leave the earlier ones
  // applied.
  shell.Check({
      {"sermode " + handle + " 9600 e 7 2", "Mode set on handle " + handle + " successfully.\n", SHELL_SUCCESS},
      {"sermode " + handle, ports.substr(0, ports.find(" - ")) + " - (9600, E, 7, 2)\n", SHELL_SUCCESS},
      {"sermode " + handle + " 115200 x 8 1", "sermode: Invalid argument - 'x'\n", SHELL_INVALID_PARAMETER},
      {"sermode " + handle + " 115200 xx 8 1", "sermode: Invalid argument - 'xx'\n", SHELL_INVALID_PARAMETER},
      {"sermode " + handle + " 115200 N 6 1", "sermode: Invalid argument - '6'\n", SHELL_INVALID_PARAMETER},
      {"sermode " + handle + " 115200 N 8 3", "sermode: Invalid argument - '3'\n", SHELL_INVALID_PARAMETER},
      {"sermode " + handle + " fast N 8 1", "sermode: Invalid argument - 'fast'\n", SHELL_INVALID_PARAMETER},
      {"sermode " + handle, ports.substr(0, ports.find(" - ")) + " - (9600, E, 7, 2)\n"},
      {"sermode " + handle + " 115200 N 8 15", "Mode set on handle " + handle + " successfully.\n"},
      {"sermode " + handle, ports.substr(0, ports.find(" - ")) + " - (115200, N, 8, 1.5)\n"},
      {"sermode 1 9600 N 8 1", "sermode: Handle 01 is not a serial device handle.\n", SHELL_INVALID_PARAMETER},
      {"sermode 1", "sermode: No serial port or specified serial port found.\n", SHELL_NOT_FOUND},
      {"sermode 1 9600", "sermode: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"sermode 1 9600 N 8 1 1", "sermode: Too many arguments.\n", SHELL_INVALID_PARAMETER},
  });
}

constexpr size_t kRomUnit = 512;

// One image of an option ROM: its header, its PCI data structure at 0x1C, and the code at 0x40.
Blob RomImage(uint8_t code_type, Bytes code, bool last,
              uint16_t subsystem = EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER) {
  constexpr size_t kDataAt = 0x1C, kCodeAt = 0x40;
  // Lengths are counted in units of 512 bytes, rounded up: 100 bytes of code need 64 + 100 = 164
  // bytes, which is one unit.
  const size_t units = (kCodeAt + code.size() + kRomUnit - 1) / kRomUnit;
  Blob image(units * kRomUnit);
  // The width of a field is that of the value passed, so the types in the calls below matter.
  // Copying bytes also allows offsets that are not aligned for the type.
  const auto put = [&](size_t offset, auto value) { std::memcpy(image.data() + offset, &value, sizeof(value)); };
  put(0, uint16_t{0xAA55});
  put(2, static_cast<uint16_t>(units));
  put(4, uint32_t{0x0EF1});
  put(8, subsystem);
  put(10, uint16_t{0x8664});
  put(22, static_cast<uint16_t>(kCodeAt));
  put(24, static_cast<uint16_t>(kDataAt));
  std::memcpy(image.data() + kDataAt, "PCIR", 4);
  put(kDataAt + 16, static_cast<uint16_t>(units));
  put(kDataAt + 20, code_type);
  // An image without this bit announces another one behind it, which bad.bin uses to lead the
  // loader into an empty unit.
  put(kDataAt + 21, static_cast<uint8_t>(last ? 0x80 : 0));
  std::ranges::copy(code, image.begin() + kCodeAt);
  return image;
}

// The images need no padding between them, as RomImage makes each a whole number of units.
Blob Joined(std::initializer_list<Blob> images) {
  Blob rom;
  for (const Blob& image : images) rom.insert(rom.end(), image.begin(), image.end());
  return rom;
}

TEST(Loadpcirom, StartsTheDriversOfARom) {
  std::vector<std::string> started;
  const Blob driver = ImageOf(
      [&](EFI_HANDLE image, EFI_SYSTEM_TABLE*) {
        // The name follows directly after the header of the device path node, so adding one to the
        // pointer skips that header and lands on the text.
        const auto* loaded = Must(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(image));
        started.push_back(Utf8(reinterpret_cast<const CHAR16*>(loaded->FilePath + 1)));
        return EFI_SUCCESS;
      },
      ImageKind::kDriver);
  const Blob legacy = RomImage(0, Blob(100), false);
  // In rom.bin the legacy image comes first and has to be passed over, so the driver is number 1.
  // The image in app.bin holds the same driver, but its header names the application subsystem.
  RunningShell shell({
      {"rom.bin", Joined({legacy, RomImage(3, driver, true)})},
      {"legacy.bin", RomImage(0, Blob(100), true)},
      {"bad.bin", Joined({legacy, Blob(kRomUnit)})},
      {"app.bin", RomImage(3, driver, true, EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION)},
      {"folder/", ""},
  });
  shell.Check({{"loadpcirom -nc rom.bin", "Image 'rom.bin' load result: Success\n", SHELL_SUCCESS}});
  EXPECT_EQ(started, std::vector<std::string>{"rom.bin[1]"});
  // A corrupt file does not stop the ones after it: rom.bin still starts its driver, while the
  // command returns the error of bad.bin.
  shell.Check({
      {"loadpcirom legacy.bin", "Image 'legacy.bin' load result: Not Found\n", SHELL_NOT_FOUND},
      {"loadpcirom app.bin", "Image 'app.bin' load result: Not Found\n", SHELL_NOT_FOUND},
      {"loadpcirom -nc bad.bin rom.bin",
       "loadpcirom: File 'bad.bin' Image 1 is corrupt.\nImage 'bad.bin' load result: Not Found\n"
       "Image 'rom.bin' load result: Success\n",
       SHELL_NOT_FOUND},
      {"loadpcirom", "loadpcirom: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"loadpcirom none.bin", "loadpcirom: Cannot open file - 'none.bin'\n", SHELL_ACCESS_DENIED},
      {"loadpcirom folder", "loadpcirom: Directories are not permitted - 'FS0:\\folder'\n", SHELL_INVALID_PARAMETER},
  });
  // One start is from the first command and one from the pair with bad.bin. The driver inside
  // app.bin did not run.
  EXPECT_EQ(started.size(), 2U);
}

}  // namespace
}  // namespace lumvo::tests
