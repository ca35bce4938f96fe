// mm, dmem and memmap, on memory of the test and the ports and functions of a fake root bridge.
#include <format>
#include <regex>

#include "tests/hosted/shell/commands/debug/memory/fake_root_bridge.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// Without padding, for typing an address into a command; Hex16 gives the 16 digits that the
// commands print.
std::string Hex(const void* pointer) { return std::format("{:X}", reinterpret_cast<uintptr_t>(pointer)); }
std::string Hex16(const void* pointer) { return std::format("{:016X}", reinterpret_cast<uintptr_t>(pointer)); }

// Aligned to 8 because mm refuses an address that is not a multiple of its width, and the tests go
// up to -w 8. Sixteen bytes also fill exactly one line of dmem.
alignas(8) std::array<uint8_t, 16> cells;

// Every byte is its index plus one, so a value shows which cells it came from and in what order:
// four bytes from the start read as 0x04030201. Tests share the array and must refill it before
// relying on its contents.
void FillCells() {
  for (size_t index = 0; index < cells.size(); ++index) cells[index] = static_cast<uint8_t>(index + 1);
}

// Each row holds a command, its expected output and the expected status. No root bridge is created
// here, which is why the last row, with valid arguments, ends in SHELL_NOT_FOUND.
TEST(Mm, RefusesBadArguments) {
  RunningShell shell;
  shell.Check({
      {"mm", "mm: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"mm 1000 1 2", "mm: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"mm 1000 -w", "mm: Missing argument for flag - '-w'\n", SHELL_INVALID_PARAMETER},
      {"mm 1000 -io -PCI", "mm: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"mm 1000 -w 3", "mm: Bad value - '3' for flag - '-w'\n", SHELL_INVALID_PARAMETER},
      {"mm 1001 -w 2", "mm: Address parameter 0000000000001001 is not aligned.\n", SHELL_INVALID_PARAMETER},
      {"mm zz", "mm: Invalid argument - 'zz'\n", SHELL_INVALID_PARAMETER},
      {"mm 1000 -q", "mm: Unknown flag - '-q'\n", SHELL_INVALID_PARAMETER},
      {"mm 0 -pci -n", "mm: Protocol - PciRootBridgeIo not found.\n", SHELL_NOT_FOUND},
  });
}

TEST(Mm, ReadsAndWritesMemoryAtEachWidth) {
  RunningShell shell;
  FillCells();
  const std::string address = Hex(cells.data());
  // The reads come before the write, as they expect the filled pattern. The value 1abcd needs 17
  // bits and so does not fit -w 2; it is refused and leaves the earlier abcd in place.
  shell.Check({
      {"mm " + address + " -n", "MEM  0x" + Hex16(cells.data()) + " : 0x01\n", SHELL_SUCCESS},
      {"mm " + address + " -w 4 -n", "MEM  0x" + Hex16(cells.data()) + " : 0x04030201\n"},
      {"mm " + address + " -w 8 -n -MEM", "MEM  0x" + Hex16(cells.data()) + " : 0x0807060504030201\n"},
      {"mm " + address + " -w 2 abcd", "", SHELL_SUCCESS},
      {"mm " + address + " -w 2 1abcd", "mm: Invalid argument - '1abcd'\n", SHELL_INVALID_PARAMETER},
  });
  // Little-endian order puts the low byte first, and the untouched third cell shows that just two
  // bytes were written.
  EXPECT_EQ(cells[0], 0xCD);
  EXPECT_EQ(cells[1], 0xAB);
  EXPECT_EQ(cells[2], 3);
  // Run from a script, mm prints the bare value, with neither the address nor a prompt, even
  // without -n.
  EXPECT_EQ(shell.RunScript("mm " + address + " -w 2"), "0xABCD\n");
}

TEST(Mm, AsksAddressAfterAddress) {
  RunningShell shell;
  FillCells();
  const std::string address = Hex(cells.data());
  // The prompt expected for a cell, ending where the user's input begins.
  const auto line = [](size_t index, std::string_view value) {
    return "MEM  0x" + Hex16(cells.data() + index) + " : 0x" + std::string(value) + " > ";
  };
  EXPECT_EQ(shell.Run("mm " + address), line(0, "01"));
  // An empty reply keeps the value and moves on by one width, here one byte.
  EXPECT_EQ(shell.Reply("\r"), "\n" + line(1, "02"));
  // Input that is refused asks for the same address again. That covers text that is not
  // hexadecimal and, in the next step, 100, which is too big for one byte.
  EXPECT_EQ(shell.Reply("zz\r"), "zz\nmm: Input had incorrect format\n" + line(1, "02"));
  EXPECT_EQ(shell.Reply("100\r"), "100\nmm: Input had incorrect format\n" + line(1, "02"));
  // Leading spaces are accepted, and the value is taken as hexadecimal without a prefix.
  EXPECT_EQ(shell.Reply("  7f\r"), "  7f\n" + line(2, "03"));
  EXPECT_EQ(shell.Reply("q\r"), "q\n");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  EXPECT_EQ(cells[1], 0x7F);

  // A break leaves the half-typed value unwritten.
  shell.Run("mm " + address);
  // No Enter follows these digits. Cell 0 still holds 1 from FillCells, since the first session
  // passed over it with an empty reply, so a stray write of 0x12 would show.
  shell.Type("12");
  shell.Reply(keys::Control('C'));
  EXPECT_TRUE(shell.IsAtPrompt());
  EXPECT_EQ(shell.LastError(), SHELL_ABORTED);
  EXPECT_EQ(cells[0], 1);
}

// The rows build on each other: a write through mm is read back by a later row, then checked in
// the bridge's own storage.
TEST(Mm, ReachesPortsAndConfigurationSpaceThroughTheRootBridge) {
  RunningShell shell;
  FakeRootBridge bridge;
  bridge.Add(0, 0x1C, 0, FunctionSpace(0x8086, 0x2940, 0x060400, 0x01));
  bridge.Add(1, 0, 0, FunctionSpace(0x1B36, 0x0010, 0x010802).ExtendedCapability(0x100, 1, 0x148));
  // In a -pci address the low byte is the register, followed by a byte each for function, device
  // and bus: 1c0000 is device 0x1C on bus 0. With -pcie the register takes three digits, so
  // 10000100 is register 0x100 on bus 1. Address 2000000 names bus 2, past the bridge's last bus
  // 1. Port 0x81 was never written and reads as zero, hence 0x005A.
  shell.Check({
      {"mm 80 5a -io", "", SHELL_SUCCESS},
      {"mm 80 -io -w 2 -n", "IO  0x0000000000000080 : 0x005A\n"},
      {"mm 1c0000 -pci -w 2 -n", "PCI  0x00000000001C0000 : 0x8086\n"},
      {"mm 1c0004 -pci -w 2 7", ""},
      {"mm 10000100 -pcie -w 4 -n", "PCIE  0x0000000010000100 : 0x14810001\n"},
      {"mm 100000000 -pci -n", "mm: Address parameter 0000000100000000 is not a valid PCI/PCIE address.\n",
       SHELL_INVALID_PARAMETER},
      {"mm 2000000 -pci -n", "mm: Address parameter 0000000002000000 is not a valid PCI/PCIE address.\n",
       SHELL_INVALID_PARAMETER},
      // Device 0x20 does not exist; what was never read is not shown.
      {"mm 200000 -pci -n", "mm: Problem accessing the data using Protocol - PciRootBridgeIo\n", SHELL_DEVICE_ERROR},
      {"mm 80000010 -mmio -w 4 12345678", "", SHELL_SUCCESS},
      {"mm 80000010 -mmio -w 2 -n", "MMIO  0x0000000080000010 : 0x5678\n"},
  });
  EXPECT_EQ(bridge.ports[0x80], 0x5A);
  EXPECT_EQ(bridge.At(0, 0x1C, 0).bytes[4], 7);
  // The highest of the four bytes written at 0x80000010, so this proves that the whole value
  // arrived.
  EXPECT_EQ(bridge.memory[0x80000013], 0x12);
}

TEST(Dmem, DumpsMemoryAndSumsUpTheSystemTable) {
  RunningShell shell;
  FillCells();
  // Sizes are hexadecimal: 10 means 16 bytes, one full line. Both bad arguments of the second
  // command are reported, not just the first.
  shell.Check({
      {"dmem " + Hex(cells.data()) + " 10",
       "Memory Address " + Hex16(cells.data()) + " 10 Bytes\n  " + Hex16(cells.data()).substr(8) +
           ": 01 02 03 04 05 06 07 08-09 0A 0B 0C 0D 0E 0F 10  *................*\n",
       SHELL_SUCCESS},
      {"dmem zz yy", "dmem: Invalid argument - 'zz'\ndmem: Invalid argument - 'yy'\n", SHELL_INVALID_PARAMETER},
      {"dmem 1 2 3", "dmem: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"dmem 80000000 10 -mmio", "dmem: Protocol - PciRootBridgeIo not found.\n", SHELL_NOT_FOUND},
  });
  const std::string table = shell.Run("dmem");
  const EFI_SYSTEM_TABLE& system = SystemTable();
  // The size 0x78 is 120 bytes: seven full lines and one of 8 bytes, which gives the eight lines
  // counted below.
  EXPECT_TRUE(table.starts_with("Memory Address " + Hex16(&system) + " 78 Bytes\n")) << table;
  // Eight lines of 16 bytes, each closing its characters with a star; a byte 0x2A among them is a star too.
  size_t lines = 0;
  // The search resumes two characters on, past the star and the line break just found, so no line
  // end is counted twice.
  for (size_t end = table.find("*\n"); end != std::string::npos; end = table.find("*\n", end + 2)) ++lines;
  EXPECT_EQ(lines, 8U) << table;
  EXPECT_TRUE(table.contains("\nValid EFI Header at Address " + Hex16(&system) +
                             "\nSystem: Table Structure size 00000078 revision " +
                             std::format("{:08X}", system.Hdr.Revision) + "\nConIn (" + Hex16(system.ConIn) + ")"))
      << table;
  EXPECT_TRUE(table.contains("\nBoot Services                 " + Hex16(system.BootServices) + "\n")) << table;
  // Matching the very end of the output also shows that nothing is printed after this row. The
  // zeros mean that the system has no such table.
  EXPECT_TRUE(table.ends_with("\nConformance Profile Table     0000000000000000\n")) << table;
}

TEST(Dmem, ReadsMappedIoThroughTheRootBridge) {
  RunningShell shell;
  FakeRootBridge bridge;
  // Only this byte is set. The fake bridge answers zero for the other three, which the dump shows
  // as dots.
  bridge.memory[0x80000001] = 'A';
  shell.Check({{"dmem 80000000 4 -MMIO",
                "Memory Mapped IO Address 0000000080000000 4 Bytes\n"
                "  80000000: 00 41 00 00                                      *.A..*\n",
                SHELL_SUCCESS}});
}

// The commas must go first, because stoull stops at the first character that is no digit: "12,288"
// would give 12. Base 0 reads hexadecimal after a 0x prefix and decimal otherwise.
uint64_t Number(std::string text) {
  std::erase(text, ',');
  return std::stoull(text, nullptr, 0);
}

TEST(Memmap, CountsEveryTypeButTheUnusableOnes) {
  RunningShell shell;
  // UEFI leaves types from 0x80000000 up to operating system loaders. The map has no name for such
  // a type and prints its number.
  constexpr uint32_t kOsType = 0x80000001;
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_OK(BootServices().AllocatePages(AllocateAnyPages, static_cast<EFI_MEMORY_TYPE>(kOsType), 3, &pages));

  const std::string map = shell.Run("memmap");
  EXPECT_TRUE(map.starts_with("Type       Start            End              # Pages          Attributes\n"));
  // The groups are type, first address, last address and page count; the attributes must be there
  // but are not captured. Summary lines do not have this shape and are skipped.
  const std::regex line(R"((\S+) +([0-9A-F]{16})-([0-9A-F]{16}) ([0-9A-F]{16}) [0-9A-F]{16}\n)");
  uint64_t counted = 0;
  for (auto match = std::sregex_iterator(map.begin(), map.end(), line); match != std::sregex_iterator(); ++match) {
    const std::string type = (*match)[1];
    const uint64_t start = Number("0x" + (*match)[2].str());
    const uint64_t count = Number("0x" + (*match)[4].str());
    // The printed end is the last byte and not the one after it: one page at 0x1000 ends at
    // 0x1FFF.
    EXPECT_EQ(Number("0x" + (*match)[3].str()), start + count * EFI_PAGE_SIZE - 1);
    // These four types are listed in the map but left out of the total, so the sum built here must
    // leave them out too.
    if (type != "Reserved" && type != "Unusable" && type != "MMIO" && type != "MMIO_Port") counted += count;
  }
  EXPECT_TRUE(map.contains("\n80000001   " +
                           std::format("{:016X}-{:016X} 0000000000000003 ", pages, pages + 3 * EFI_PAGE_SIZE - 1)))
      << map;
  EXPECT_TRUE(map.contains("\n  80000001  :              3 Pages (12,288 Bytes)\n")) << map;
  std::smatch total;
  // An assertion, since the groups read below exist only after a match. The pattern is tied to the
  // end of the output, so the total must be its last line.
  ASSERT_TRUE(std::regex_search(map, total, std::regex(R"(Total Memory: +([0-9,]+) MB \(([0-9,]+) Bytes\)\n$)")));
  EXPECT_EQ(Number(total[2]), counted * EFI_PAGE_SIZE);
  // Megabytes are rounded down by the shift: 3,145,727 bytes would show as 2 MB.
  EXPECT_EQ(Number(total[1]), counted * EFI_PAGE_SIZE >> 20);

  const std::string records = shell.Run("memmap -sfo");
  EXPECT_TRUE(records.starts_with("ShellCommand,\"memmap\"\nMemoryMap,\"")) << records;
  EXPECT_FALSE(records.contains("80000001")) << records;
  // The second run can be held against the first run's count, because pages that move between
  // counted types do not change the sum. The record gives the bytes in decimal without commas.
  EXPECT_TRUE(records.contains("\nMemoryMapSummary,\"" + std::to_string(counted * EFI_PAGE_SIZE) + "\",\"")) << records;
  shell.Check({{"memmap 1", "memmap: Too many arguments.\n", SHELL_INVALID_PARAMETER}});
  EXPECT_OK(BootServices().FreePages(pages, 3));
}

}  // namespace
}  // namespace lumvo::tests
