// smbiosview over small SMBIOS tables of our own, installed as the firmware would install them.
#include <gmock/gmock.h>

#include "base/memory/pages.h"
#include "tests/support/shell/running_shell.h"
#include "uefi/industry/smbios.h"

namespace lumvo::tests {
namespace {

using namespace std::string_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// A structure: its header, the rest of its formatted area, and its strings.
std::string Structure(uint8_t type, uint16_t handle, const std::string& rest, std::vector<std::string> strings = {}) {
  // The length byte covers the four header bytes and the rest, but not the strings, and the handle
  // is stored low byte first. A literal passed as the rest needs the s suffix to keep its zeros,
  // since a plain one ends at the first of them.
  std::string bytes = {static_cast<char>(type), static_cast<char>(4 + rest.size()), static_cast<char>(handle & 0xFF),
                       static_cast<char>(handle >> 8)};
  bytes += rest;
  for (const std::string& text : strings) bytes += text + '\0';
  // Each string brings its own zero and one more closes the set. A structure without strings still
  // needs two zeros, or a walk would take the next structure for string data.
  bytes += strings.empty() ? "\0\0"s : "\0"s;
  return bytes;
}

// Type 127 marks the end of the table. The structure takes six bytes: four of header and the two
// zeros.
const std::string kEnd = Structure(127, 0xFEFF, "");

struct TableOptions {
  bool version2 = true;
  bool version3 = false;
  // The version that the 3.0 entry point announces. For a major version of 3 or more the 2.x entry
  // point says 2.8 instead.
  uint8_t major = 3;
  uint8_t minor = 5;
  std::optional<uint16_t> count;         // Of the 2.x entry point; the structures up to the end by default.
  std::optional<uint32_t> maximum_size;  // Of the 3.0 entry point; the table's size by default.
  bool damaged_anchor = false;
};

// Stops where fewer than four bytes remain or a length is below the header's. For
// SystemInformation() + kEnd it steps from 0 to 80 and then to 86, the table's size, and returns
// 2.
size_t CountStructures(std::string_view table) {
  size_t count = 0;
  for (size_t offset = 0; offset + 4 <= table.size() && table[offset + 1] >= 4; ++count) {
    const size_t strings = offset + static_cast<uint8_t>(table[offset + 1]);
    // The search begins after the formatted area, whose own zeros would otherwise pass for the end
    // of the strings.
    const size_t end = table.find("\0\0"s, strings);
    // A last structure whose strings never end is still counted, but nothing after it can be
    // located.
    if (end == std::string_view::npos) return count + 1;
    offset = end + 2;
  }
  return count;
}

// Entry points and table in memory below 4 GiB, entered in the configuration table. Lives shorter than the machine.
class InstalledTables {
 public:
  InstalledTables(const std::string& table, TableOptions options = {}) {
    // The 2.x entry point goes to offset 0 and the 3.0 one to offset 32. They take 31 and 24
    // bytes, so neither reaches the next, and the table follows both.
    constexpr size_t kTableOffset = 64;
    // The limit keeps the address within 32 bits, which is all that the TableAddress of the 2.x
    // entry point can hold.
    pages_ = Must(Pages::Allocate(kTableOffset + table.size() + 1, EfiBootServicesData, UINT32_MAX));
    MutableBytes memory = pages_.View();
    MemoryZero(memory);
    MemoryMove(memory.subspan(kTableOffset), BytesOf(table));
    const uint64_t address = AddressOf(memory.data()) + kTableOffset;
    SMBIOS_TABLE_ENTRY_POINT two{.EntryPointLength = sizeof(SMBIOS_TABLE_ENTRY_POINT),
                                 .MajorVersion = options.major < 3 ? options.major : uint8_t{2},
                                 .MinorVersion = options.major < 3 ? options.minor : uint8_t{8},
                                 .TableLength = static_cast<uint16_t>(table.size()),
                                 .TableAddress = static_cast<uint32_t>(address),
                                 .NumberOfSmbiosStructures = options.count.value_or(CountStructures(table))};
    // Only the 2.x entry point is damaged; the 3.0 one keeps its anchor.
    if (options.damaged_anchor) two.AnchorString[1] = 'X';
    const SMBIOS_TABLE_3_0_ENTRY_POINT three{.EntryPointLength = sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT),
                                             .MajorVersion = options.major,
                                             .MinorVersion = options.minor,
                                             .TableMaximumSize = options.maximum_size.value_or(table.size()),
                                             .TableAddress = address};
    Store(memory, 0, two);
    Store(memory, 32, three);
    // A null pointer removes the entry from the configuration table, so an option that is off also
    // clears what was there under that GUID.
    Install(SMBIOS_TABLE_GUID, options.version2 ? memory.data() : nullptr);
    Install(SMBIOS3_TABLE_GUID, options.version3 ? memory.data() + 32 : nullptr);
  }

  ~InstalledTables() {
    // The entries point into pages_, so they have to go first. The destructor's body runs before
    // its members are destroyed, which gives that order.
    Install(SMBIOS_TABLE_GUID, nullptr);
    Install(SMBIOS3_TABLE_GUID, nullptr);
  }

 private:
  static void Install(const EFI_GUID& guid, void* table) {
    // Removing an entry that does not exist reports an error, which is the normal case for a
    // version that was not installed, so the status is dropped. The service takes a non-const GUID
    // pointer, hence the cast.
    Ignore(BootServices().InstallConfigurationTable(const_cast<EFI_GUID*>(&guid), table));
  }

  Pages pages_;
};

std::string SystemInformation(uint16_t handle = 1) {
  // The rest holds string numbers 1 to 4, a UUID of sixteen 0x11 bytes, wake-up type 6 (power
  // switch), and string numbers 5 and 6. That makes 27 bytes with the header, and 53 bytes of
  // strings bring the whole to 80, or 0x50. Offsets and lengths in several tests rest on these
  // sizes. The second string carries the shell's own colour directives, which must come out as
  // plain text.
  return Structure(1, handle, "\1\2\3\4"s + std::string(16, '\x11') + "\6\5\6",
                   {"Lumvo Makers", "Model %Hred%N", "1.0", "SN-42", "SKU-7", "Family Q"});
}

class Smbiosview : public ::testing::Test {
 protected:
  // The fixture outlives the locals of a test, so the boot services are still there when
  // InstalledTables removes its entries.
  RunningShell shell;
};

TEST_F(Smbiosview, RefusesBadOptions) {
  // A good table is installed, so a refusal can only come from the options.
  const InstalledTables tables(SystemInformation() + kEnd);
  const std::string too_many = "smbiosview: Too many arguments.\n";
  shell.Check({
      {"smbiosview -t 4 -h 2", too_many, SHELL_INVALID_PARAMETER},
      {"smbiosview -s -a", too_many, SHELL_INVALID_PARAMETER},
      {"smbiosview 4", too_many, SHELL_INVALID_PARAMETER},
      {"smbiosview -t", "smbiosview: Missing argument for flag - '-t'\n", SHELL_INVALID_PARAMETER},
      {"smbiosview -h", "smbiosview: Missing argument for flag - '-h'\n", SHELL_INVALID_PARAMETER},
      {"smbiosview -x", "smbiosview: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
  });
}

TEST_F(Smbiosview, SaysWhenThereIsNoTable) {
  // version3 is false by default, so neither entry point is installed.
  const InstalledTables tables(kEnd, {.version2 = false});
  shell.Check({{"smbiosview", "Cannot get SMBIOS Table\n", SHELL_NOT_FOUND}});
}

TEST_F(Smbiosview, ShowsOneTypeWithStringsAsTheyAre) {
  // Bytes 00 E8 are the segment 0xE800, and 3 is the string number of the date. ROM size 0x0F
  // means (15 + 1) * 64 KB = 1024 KB. The eight zeros are the characteristics, followed by the
  // first extension byte.
  const InstalledTables tables(
      Structure(0, 0, "\1\2\0\xE8\3\x0F"s + std::string(8, '\0') + "\3", {"Lumvo", "v1", "01/02/2025"}) +
      SystemInformation() + kEnd);
  const std::string output = shell.Run("smbiosview -t 1");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  EXPECT_THAT(output, HasSubstr("QueryType   = 1\nQueryHandle = Random\nShowType    = SHOW_DETAIL\n"));
  EXPECT_THAT(output, HasSubstr("Type=1, Handle=0x1\nDump Structure as:\nIndex=1,Length=0x50,"));
  EXPECT_THAT(output, HasSubstr("Type: System Information\nLength: 27\nHandle: 1\n"
                                "Manufacturer: Lumvo Makers\nProductName: Model %Hred%N\nVersion: 1.0\n"
                                "SerialNumber: SN-42\nDump Uuid\nsize=16:\n"));
  EXPECT_THAT(output, HasSubstr("System Wakeup Type: Power Switch\nSKUNumber: SKU-7\nFamily: Family Q\n"));
  EXPECT_THAT(output, Not(HasSubstr("Vendor: Lumvo")));

  EXPECT_THAT(shell.Run("smbiosview -a"), HasSubstr("QueryHandle = Random\nShowType    = SHOW_ALL\n"));
  // Handle 0 is the BIOS structure. Searching by handle leaves the type open, which the heading
  // prints as "Random".
  const std::string bios = shell.Run("smbiosview -h 0");
  EXPECT_THAT(bios, HasSubstr("QueryType   = Random \nQueryHandle = 0x0\nShowType    = SHOW_DETAIL\n"));
  EXPECT_THAT(bios, HasSubstr("Vendor: Lumvo\nBIOS Version: v1\nBIOS Starting Address Segment: 0xE800\n"
                              "BIOS Release Date: 01/02/2025\nBIOS ROM Size:  1024 KB\n"));
  EXPECT_THAT(bios, Not(HasSubstr("Manufacturer")));
  // A handle that no structure has gives no dump.
  EXPECT_THAT(shell.Run("smbiosview -h 9"), Not(HasSubstr("Dump Structure")));
}

TEST_F(Smbiosview, CountsStructures) {
  // The literal of the second structure has no s suffix, so only its first byte arrives: 5 bytes
  // of formatted area, 6 for "Board" and its zero, and 1 closing zero make the 0x000C expected
  // below. The count of 5 is more than the three structures present.
  const InstalledTables tables(SystemInformation(7) + Structure(2, 9, "\1\0\0\0", {"Board"}) + kEnd, {.count = 5});
  const std::string output = shell.Run("smbiosview -s");
  // Each offset is the sum of the lengths before it: 0x50 + 0x0C = 0x5C. The count leads on past
  // the end structure, and that row comes out as zeros.
  EXPECT_THAT(output, HasSubstr("Index=0001   Type=001   Handle=0x0007   Offset=0x0000   Length=0x0050\n"
                                "Index=0002   Type=002   Handle=0x0009   Offset=0x0050   Length=0x000C\n"
                                "Index=0003   Type=127   Handle=0xFEFF   Offset=0x005C   Length=0x0006\n"
                                "Index=0000   Type=000   Handle=0x0000   Offset=0x0000   Length=0x0000\n"));
  EXPECT_THAT(output, Not(HasSubstr("Dump Structure")));
}

TEST_F(Smbiosview, ShowsTheOlderTableFirst) {
  // Both entry points lead to the same table here, so it is the headings that tell the two passes
  // apart.
  const InstalledTables tables(SystemInformation() + kEnd, {.version3 = true});
  const std::string output = shell.Run("smbiosview -t 1");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  const size_t older = output.find("SMBIOS Entry Point Structure:\nAnchor String:        _SM_\n");
  const size_t newer = output.find("SMBIOS 3.0 (64-bit) Entry Point Structure:\nAnchor String:        _SM3_\n");
  ASSERT_NE(older, std::string::npos);
  ASSERT_NE(newer, std::string::npos);
  EXPECT_LT(older, newer);
  // The 3.0 entry point gives the version from the options, where the 2.x one would say 2.8.
  EXPECT_THAT(output.substr(newer), HasSubstr("Version:              3.5\n"));
}

TEST_F(Smbiosview, RefusesDamagedTables) {
  {
    // The braces remove the damaged table before the next one is installed.
    const InstalledTables tables(SystemInformation() + kEnd, {.damaged_anchor = true});
    shell.Check({{"smbiosview", "SmbiosView: SMBIOS table damaged\n", SHELL_NOT_FOUND}});
  }
  // The end of the table lies beyond the size that the entry point allows.
  const InstalledTables tables(SystemInformation() + kEnd, {.version2 = false, .version3 = true, .maximum_size = 0x52});
  shell.Check({{"smbiosview", "", SHELL_NOT_FOUND}});
}

// None of these may read beyond the table or a structure; what lies inside is shown.
TEST_F(Smbiosview, ClipsHostileTables) {
  const struct {
    // The first case announces 0xF0 bytes where six are left. The third begins with a length of 2,
    // so nothing behind it can be found and only the query heading is sure to appear. In the
    // fourth the literal ends at its first zero, which leaves string numbers 7 and 9 for a set of
    // one string and a length of 6.
    std::string table;
    std::string shown;
  } cases[] = {
      // A length byte beyond the table.
      {SystemInformation() + "\2\xF0\5\0\1\0"s, "Manufacturer: Lumvo Makers"},
      // Strings without their terminating zeros.
      {SystemInformation() + "\2\x08\5\0\1\0\0\0abc"s, "Manufacturer: Lumvo Makers"},
      // A length below the header's.
      {"\1\2\1\0\0\0"s + SystemInformation(), "QueryHandle = Random"},
      // String numbers beyond the set, and fields beyond the length byte.
      {Structure(1, 1, "\7\x09\0\0", {"only"}) + kEnd, "Manufacturer: \nProductName: \n"},
      // Two structures with one handle: the walk is bounded by the count.
      {SystemInformation(3) + SystemInformation(3) + kEnd, "Index=2,"},
  };
  for (const auto& [table, shown] : cases) {
    // Both entry points lead to the same bytes, so the walk bounded by the count and the one
    // bounded by the size each meet the damage.
    const InstalledTables tables(table, {.version3 = true, .maximum_size = static_cast<uint32_t>(table.size())});
    const std::string output = shell.Run("smbiosview");
    EXPECT_THAT(output, HasSubstr(shown));
    // Some of these tables may end in an error, so the status is left open, except that the
    // options themselves must not be blamed. Being back at the prompt shows that the walk ended.
    EXPECT_NE(shell.LastError(), SHELL_INVALID_PARAMETER);
    EXPECT_TRUE(shell.IsAtPrompt());
  }
}

}  // namespace
}  // namespace lumvo::tests

namespace lumvo::tests {
namespace {

TEST_F(Smbiosview, DecodesRareTypes) {
  // The zeros in front place one value at its offset, counted with the four header bytes. For type
  // 4, 4 + 0x24 = 0x28 is the second processor family; for type 1, 4 + 0x14 = 0x18 is the wake-up
  // type; for type 20, 4 + 0x0F = 0x13 is the extended starting address.
  const struct {
    uint8_t major, minor;
    // Several bytes pack two fields. Chassis 0x83 is the lock bit and type 3; device 0x85 is the
    // enabled bit and type 5; probe 0x63 is status 3 in bits 7:5 and location 3 in the rest. In
    // bank byte 0x1F, F means no connection, which leaves bank 1. For type 38 with interface type
    // 4 the address is shifted right by one, so 0xA4 shows as 0x52.
    std::string structure;
    std::string shown;
  } cases[] = {
      {3, 2, Structure(3, 1, "\0\x83\0\0\0\3\3\3\1"s), "Chassis Types:  Desktop\nChassis Lock present\n"},
      {3, 2, Structure(0, 1, std::string(14, '\0') + "\1"), "Extension Byte1:\nACPI supported\n\n"},
      {3, 6, Structure(4, 1, std::string(0x24, '\0') + "\3\0"s), "Processor Family 2: 8086\n"},
      {3, 0, Structure(5, 1, "\3\0\0\0\x50"s + std::string(8, '\0')), "(per slot): Undefined Value\n"},
      {3, 0, Structure(6, 1, "\0\x1F\0\0\0\xFF\x0A\0"s), "Bank 1(RAS# 1)\n"},
      {3, 0, Structure(6, 1, "\0\x1F\0\0\0\xFF\x50\0"s), "Enabled Memory Size: Memory Size: Undefined Value\n"},
      {3, 0, Structure(8, 1, "\0\0\0\0\x13"s), "Port Type: PCMCIA Type II\n"},
      {3, 0, Structure(1, 1, std::string(0x14, '\0') + "\7"), "System Wakeup Type: PCI PME#\n"},
      {3, 0, Structure(10, 1, "\x85\1"s, {"NIC"}),
       "Device Enabled\nDevice Type:   Ethernet\nDescription String: NIC\n"},
      {3, 0, Structure(11, 1, "\2"s, {"one"}), "StringCount: 2\none\n<null string>\n"},
      {3, 0, Structure(14, 1, "\0\x11\x22"s), "GroupName: \n"},
      {2, 7, Structure(20, 1, std::string(0x0F, '\0') + std::string(8, '\x22') + std::string(8, '\x33')),
       "ExtendedStartingAddress: 0x2222222222222222\nExtendedEndingAddress: 0x3333333333333333\n"},
      {3, 0, Structure(26, 1, "\0\x63"s), "Voltage Probe - Status: OK \nVoltage Probe - Location: Processor \n"},
      {3, 0, Structure(38, 1, "\4\x20\0\xFF\xA4\0\0\0\0\0\0\0"s), "BaseAddress: 0x52\n"},
      {3, 0, Structure(40, 1, "\1\6\5\0\7\0\xAB"s), "Dump Value\nsize=1:\n00000000: AB"},
      {3, 1, Structure(42, 1, "\x40\2\1\2"s), "MC Host Interface Type: Network Host Interface \n"},
      {3, 0, Structure(44, 1, "\0\0\0\2"s), "Processor Architecture Type: x64"},
      {3, 0, Structure(200, 1, ""), "Type:Undefined Value\nLength: 4\nHandle: 1\nStructure Type undefined!\n"},
  };
  for (const auto& [major, minor, structure, shown] : cases) {
    // Only the 3.0 entry point carries the version of the case unchanged.
    const InstalledTables tables(structure + kEnd,
                                 {.version2 = false, .version3 = true, .major = major, .minor = minor});
    const std::string output = shell.Run("smbiosview");
    // The cast keeps type 200 from printing as a negative number where char is signed.
    EXPECT_THAT(output, HasSubstr(shown)) << "type " << int{static_cast<uint8_t>(structure[0])};
  }
}

// A log of three records, the second marked as read, behind a type 1 header.
TEST_F(Smbiosview, ShowsTheEventLog) {
  // The header takes 16 bytes: five reserved ones, the time window 2 and further settings, three
  // zeros and revision 0x11. The records therefore start at 0x10, the data offset given in fields.
  std::string log = std::string(5, '\1') + "\2\3\4\5\6\7\x08\0\0\0\x11"s;
  // After the type and the length 0x0B come six BCD bytes, year to second, so 24 12 31 23 59 07 is
  // 2024/12/31, 23:59:7. Data type 1 then announces the handle 0x1234, low byte first.
  log += "\x01\x0B\x24\x12\x31\x23\x59\x07\x01\x34\x12"s;            // A handle.
  // Length 0x91 is the read mark 0x80 plus 0x11, or 17 bytes. Year 99 falls in the 1900s. Bit 0 of
  // the first result word is the timer error, and the second word is empty.
  log += "\x08\x91\x99\x01\x02\x03\x04\x05\x04\x01\0\0\0\0\0\0\0"s;  // POST results.
  log += "\x16\x08\xA0\0\0\0\0\0"s;                                  // An impossible year.
  // A walk that added this zero to its position would read the same record for ever.
  log += "\x17\x00\x24"s;                                            // A length that never advances.
  // Declared before the tables, so the log stays in memory until their entries are removed. Its
  // address has to fit the 32-bit field that access method 3 uses.
  Pages area = Must(Pages::Allocate(log.size(), EfiBootServicesData, UINT32_MAX));
  MemoryMove(area.View(), BytesOf(log));
  // Area length 0x40, header at 0, data at 0x10, access method 3 (memory-mapped), status 1 and a
  // change token of zero.
  std::string fields = "\x40\0\0\0\x10\0\3\1\0\0\0\0"s;
  const auto address = static_cast<uint32_t>(area.Address());
  // The address goes in as it lies in memory, low byte first. After it come header format 1, one
  // descriptor, two bytes per descriptor, and the descriptor itself: event type 1 with data type
  // 1.
  fields += std::string(reinterpret_cast<const char*>(&address), 4) + "\1\1\2\1\1"s;
  const InstalledTables tables(Structure(15, 1, fields) + kEnd);
  const std::string output = shell.Run("smbiosview -t 15");
  EXPECT_THAT(output, HasSubstr("Access method: Memory-mapped physical 32-bit address\n"));
  EXPECT_THAT(output,
              HasSubstr("Supported Event Log Type Descriptors 1:\nSystem Event Log Type:  Single-bit ECC memory "
                        "error\nEvent Log Variable Data Format Types:  Handle \n"));
  EXPECT_THAT(output, HasSubstr("Log Header: Type 1 log header\nSystem Event Log Header Type1 Format:\nOEM Reserved:\n"
                                "0x1 0x1 0x1 0x1 0x1\nMultiple Event Time Window: 0x2\n"));
  EXPECT_THAT(output, HasSubstr("HeaderRevision: 0x11\n\nSystem Event Log records:\n"
                                "System Event Log Type:  Single-bit ECC memory error\nLog Header Len:  11\n"
                                "This record has not been read\nDate/Time: 2024/12/31, 23:59:7\n"
                                "Event Log Variable Data Format Types:  Handle \n"
                                "SMBIOS structure associated with the hardware element that failed\n"
                                "Structure handle = 0x1234\n"));
  EXPECT_THAT(output, HasSubstr("Log Header Len:  17\nThis record has been read\nDate/Time: 1999/01/02, 3:4:5\n"
                                "Event Log Variable Data Format Types:  POST Results Bitmap \n"
                                "POST Results Bitmap - First DWORD:\n Channel 2 Timer error \n"
                                "POST Results Bitmap - Second DWORD:\nNo Info\n"));
  EXPECT_THAT(output, HasSubstr("Log Header Len:  8\nThis record has not been read\nDate/Time: error"));
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
}

}  // namespace
}  // namespace lumvo::tests
