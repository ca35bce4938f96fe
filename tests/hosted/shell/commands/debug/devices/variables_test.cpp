// dmpstore and setvar at the shell's prompt.
#include "base/memory/crc32.h"
#include "base/services/variable.h"
#include "base/text/parse.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

const std::string kVendor = "1AD3B4A2-33C1-4E5F-8B9A-0C1D2E3F4A5B";
// Begins with a space so that it can be added straight to a command or a name. It is built from
// kVendor, which therefore has to be defined first.
const std::string kOf = " -guid " + kVendor;

// Two variables of the test's vendor, and a save file of them.
class SavedVariables : public testing::Test {
 protected:
  // First has three bytes and Second one, with different attributes, so the tests can tell them
  // apart in a listing. The listing is taken before the save, and the file is read back last. If
  // saving made no file, the text is empty and the size check of the first test reports it.
  SavedVariables() {
    shell.Check({
        {"setvar First" + kOf + " -nv -rt =Sabc", "", SHELL_SUCCESS},
        {"setvar Second" + kOf + " -bs =0x01", "", SHELL_SUCCESS},
    });
    listing = shell.Run("dmpstore" + kOf);
    saved = shell.Run("dmpstore" + kOf + " -s vars.bin");
    file = shell.ReadFile("vars.bin").value_or("");
  }

  // Both variables go, and the file sets nothing.
  void ExpectRefused(const std::string& damaged) {
    shell.WriteFile("bad.bin", damaged);
    // The result is not checked, because a test may call this several times and from the second
    // call on there is nothing left to delete.
    shell.Run("dmpstore" + kOf + " -d");
    shell.Check({{"dmpstore" + kOf + " -l bad.bin",
                  "Load and set variables from file: bad.bin.\ndmpstore: Incorrect file format.\n"
                  "dmpstore: No matching variables found. Guid " +
                      kVendor + "\n",
                  SHELL_NOT_FOUND}});
    // An empty store shows that the file is refused as a whole, even when the damage lies in the
    // last record and the first one is good.
    EXPECT_EQ(shell.Run("dmpstore" + kOf), "dmpstore: No matching variables found. Guid " + kVendor + "\n");
  }

  RunningShell shell;
  std::string listing, saved, file;
};

TEST_F(SavedVariables, ShowsSavesDeletesAndRestores) {
  // BS is listed although setvar was given only -nv and -rt, as runtime access includes boot
  // service access.
  const std::string first = "Variable NV+RT+BS '" + kVendor + ":First' DataSize = 0x03\n";
  const std::string second = "Variable BS '" + kVendor + ":Second' DataSize = 0x01\n";
  // The hex part is filled up to 49 columns before the star: three bytes take 8 and 41 spaces
  // follow, one byte takes 2 and 47 follow.
  const std::string first_dump = "  00000000: 61 62 63" + std::string(41, ' ') + "*abc*\n";
  const std::string second_dump = "  00000000: 01" + std::string(47, ' ') + "*.*\n";
  // Whichever order the store has, saving, loading and listing keep the same one.
  const bool first_is_first = listing.starts_with(first);
  const std::string in_order = first_is_first ? first + second : second + first;
  EXPECT_EQ(listing,
            first_is_first ? first + first_dump + second + second_dump : second + second_dump + first + first_dump);
  EXPECT_EQ(saved, "Save variable to file: vars.bin.\n" + in_order);
  // A record has 32 bytes besides its name and data, and the name is stored in two-byte characters
  // with a terminator. First needs 32 + 12 + 3 = 47 bytes and Second 32 + 14 + 1 = 47, so the file
  // has 94.
  EXPECT_EQ(file.size(), 2 * 32 + std::string("First").size() * 2 + 2 + 3 + std::string("Second").size() * 2 + 2 + 1);

  const std::string deleted = "Delete variable '" + kVendor + ":First': Success\n";
  const std::string deleted_second = "Delete variable '" + kVendor + ":Second': Success\n";
  // The store is emptied and seen to be empty before the load, so what is read afterwards must
  // come from the file.
  shell.Check({
      {"dmpstore" + kOf + " -d", first_is_first ? deleted + deleted_second : deleted_second + deleted, SHELL_SUCCESS},
      {"dmpstore" + kOf, "dmpstore: No matching variables found. Guid " + kVendor + "\n", SHELL_NOT_FOUND},
      {"dmpstore" + kOf + " -l vars.bin", "Load and set variables from file: vars.bin.\n" + in_order, SHELL_SUCCESS},
      {"setvar First" + kOf, kVendor + " - First - 0003 Bytes\n61 62 63 \n", SHELL_SUCCESS},
      {"dmpstore -all F*", first + first_dump, SHELL_SUCCESS},
  });

  // A name or vendor given with -l restores only what matches.
  shell.Run("dmpstore" + kOf + " -d");
  // Without -guid the command takes the global variable vendor, to which neither record belongs,
  // so the last load sets nothing and reports that vendor.
  shell.Check({
      {"dmpstore S*" + kOf + " -l vars.bin", "Load and set variables from file: vars.bin.\n" + second},
      {"dmpstore" + kOf, second + second_dump},
      {"dmpstore -l vars.bin",
       "Load and set variables from file: vars.bin.\ndmpstore: No matching variables found. Guid "
       "8BE4DF61-93CA-11D2-AA0D-00E098032B8C\n",
       SHELL_NOT_FOUND},
  });
}

TEST_F(SavedVariables, RefusesADamagedFileWhole) {
  // The positions hit the size of the name, the size of the data, the third character of the name
  // and the last byte of the final CRC-32. One flipped bit in any of them must be enough.
  for (const size_t position : {0UZ, 4UZ, 12UZ, file.size() - 1}) {
    std::string damaged = file;
    damaged[position] ^= 1;
    ExpectRefused(damaged);
  }
  // A byte too many and a byte too few: the records have to fill the file exactly.
  ExpectRefused(file + "x");
  ExpectRefused(file.substr(0, file.size() - 1));
}

TEST_F(SavedVariables, RefusesANameWithoutItsTerminator) {
  // The first record's name loses its terminator, and its CRC-32 is made good again.
  const auto name_size = static_cast<uint8_t>(file[0]);
  std::string damaged = file;
  // The name starts at offset 8 and its last two bytes are the terminator. For First that is 8 +
  // 12 - 2 = 18, where the zero becomes an x.
  damaged[8 + name_size - 2] = 'x';
  const size_t record = 32 + name_size + static_cast<uint8_t>(file[4]);
  // The checksum covers the record up to its own four bytes at the end, 43 of the 47. Were it not
  // renewed, the file would be refused for the checksum and the test would say nothing about the
  // name.
  const uint32_t crc = Crc32(BytesAt(damaged.data(), record - 4));
  damaged.replace(record - 4, 4, reinterpret_cast<const char*>(&crc), 4);
  ExpectRefused(damaged);
}

TEST_F(SavedVariables, ListsInTheStandardFormatAndDeletesQuietly) {
  // Attributes are the sum of NV 1, BS 2 and RT 4, which makes 0x7 for First and 0x2 for Second.
  const std::string first = "VariableInfo,\"First\",\"" + kVendor + "\",\"0x7\",\"0x3\",\"616263\"\n";
  const std::string second = "VariableInfo,\"Second\",\"" + kVendor + "\",\"0x2\",\"0x1\",\"01\"\n";
  const bool first_is_first = listing.starts_with("Variable NV");
  EXPECT_EQ(shell.Run("dmpstore" + kOf + " -sfo"),
            "ShellCommand,\"dmpstore\"\n" + (first_is_first ? first + second : second + first));
  // A deleted variable is reported with its name and vendor, while attributes, size and data stay
  // empty.
  const std::string deleted = "VariableInfo,\"First\",\"" + kVendor + "\",\"\",\"\",\"\"\n";
  const std::string deleted_second = "VariableInfo,\"Second\",\"" + kVendor + "\",\"\",\"\",\"\"\n";
  EXPECT_EQ(shell.Run("dmpstore" + kOf + " -d -sfo"),
            "ShellCommand,\"dmpstore\"\n" + (first_is_first ? deleted + deleted_second : deleted_second + deleted));
  shell.Check({{"dmpstore -all Nothing* -sfo",
                "ShellCommand,\"dmpstore\"\nVariableInfo,\"Nothing*\",\"\",\"\",\"\",\"\"\n", SHELL_NOT_FOUND}});
}

TEST(Dmpstore, ShowsLongDataAndNamesAsTheyAre) {
  RunningShell shell;
  const std::string data(5000, 'a');
  // The variable is written directly, not with setvar, so that the percent signs reach the store
  // unchanged and the test covers the listing alone. The 5000 bytes are the 0x1388 expected below.
  Must(WriteVariable(u"%H%N", Must(ParseGuidText(u"1AD3B4A2-33C1-4E5F-8B9A-0C1D2E3F4A5B")),
                     EFI_VARIABLE_BOOTSERVICE_ACCESS, BytesOf(data)));
  const std::string hex = [&] {
    std::string text;
    for (size_t count = 0; count < data.size(); ++count) text += "61";
    return text;
  }();
  EXPECT_EQ(shell.Run("dmpstore -sfo" + kOf), "ShellCommand,\"dmpstore\"\nVariableInfo,\"%H%N\",\"" + kVendor +
                                                  "\",\"0x2\",\"0x1388\",\"" + hex + "\"\n");
}

TEST(Dmpstore, RefusesWrongArguments) {
  RunningShell shell({{"folder/", ""}});
  shell.Check({
      {"dmpstore -x", "dmpstore: Unknown flag - '-x'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore a b", "dmpstore: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -all -guid " + kVendor, "dmpstore: Flags conflict with - '-all' and '-guid'\n",
       SHELL_INVALID_PARAMETER},
      {"dmpstore -l a -s b", "dmpstore: Flags conflict with - '-l' and '-s'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -s a -d", "dmpstore: Flags conflict with - '-l or -s' and '-d'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -l a -sfo", "dmpstore: Flags conflict with - '-l or -s' and '-sfo'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -guid", "dmpstore: Missing argument for flag - '-guid'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -guid " + kVendor + "0", "dmpstore: Invalid argument - '" + kVendor + "0'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -s", "dmpstore: Missing argument for flag - '-s'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -l", "dmpstore: Missing argument for flag - '-l'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -l none.bin", "dmpstore: Cannot open file - 'none.bin'\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -l folder", "dmpstore: The file 'folder' is a directory.\n", SHELL_INVALID_PARAMETER},
      {"dmpstore -s folder", "dmpstore: The file 'folder' is a directory.\n", SHELL_INVALID_PARAMETER},
  });
}

TEST(Setvar, WritesEachFormOfData) {
  RunningShell shell;
  // Numbers after 0x are stored with the low byte first and widened to 1, 2, 4 or 8 bytes:
  // 0x123456 takes four, 0x123456789 eight, and a bare 0x adds nothing. Plain hex digits, with or
  // without H, keep their written order. Text is stored without a terminator, and a device path
  // gets its end node.
  const struct {
    std::string data;
    std::string bytes;
  } kCases[] = {
      {"=0x1234 =Lab", "34 12 61 00 62 00 "},
      {"=0x =0x123456 =0x123456789", "56 34 12 00 89 67 45 23 01 00 00 00 "},
      {"=H0a0B =0A0B", "0A 0B 0A 0B "},
      {"=Sab", "61 62 "},
      {"=\"hi there\"", "68 69 20 74 68 65 72 65 "},
      {"=L\"hi\"", "68 00 69 00 "},
      {"=PPciRoot(0x0)", "02 01 0C 00 D0 41 03 0A 00 00 00 00 7F FF 04 00 "},
      {"=--PciRoot(0x1)", "02 01 0C 00 D0 41 03 0A 01 00 00 00 7F FF 04 00 "},
  };
  for (const auto& [data, bytes] : kCases) {
    SCOPED_TRACE(data);
    shell.Check({{"setvar X" + kOf + " -bs " + data, "", SHELL_SUCCESS}});
    // Each expected byte is two digits and a space, so a third of the length is the size: "34 12
    // 61 00 62 00 " has 18 characters for 6 bytes.
    const size_t size = (bytes.size()) / 3;
    char header[64];
    std::snprintf(header, sizeof(header), " - X - %04zX Bytes\n", size);
    // Setting X to nothing deletes it, so the next case starts with a new variable. The check
    // after the loop confirms this for the last one.
    shell.Check({{"setvar X" + kOf, kVendor + header + bytes + "\n", SHELL_SUCCESS},
                 {"setvar X" + kOf + " =", "", SHELL_SUCCESS}});
  }
  shell.Check({{"setvar X" + kOf, "setvar: Unable to get - " + kVendor + " - X\n", SHELL_ACCESS_DENIED}});
}

TEST(Setvar, RefusesBadDataAndSetsNothing) {
  RunningShell shell;
  // In turn: a digit that is not hexadecimal, 17 digits where 64 bits hold 16, an odd number of
  // digits, no digits at all, and data without its equals sign.
  for (const std::string data : {"=0x12G", "=0x12345678901234567", "=H123", "=Hxy", "abc"}) {
    SCOPED_TRACE(data);
    // A good =01 stands before the bad part, so the failing read proves that the data is checked
    // as a whole before anything is written.
    shell.Check({
        {"setvar X" + kOf + " -bs =01 " + data,
         "setvar: Invalid argument - '" + data + "'\nsetvar: Unable to set - " + kVendor + " - X\n",
         SHELL_ACCESS_DENIED},
        {"setvar X" + kOf, "setvar: Unable to get - " + kVendor + " - X\n", SHELL_ACCESS_DENIED},
    });
  }
  // Flags are compared without regard to case, which makes -NV a repetition of -nv.
  shell.Check({
      {"setvar", "setvar: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"setvar X -nv -bs -NV", "setvar: Duplicate flag - '-NV'\n", SHELL_INVALID_PARAMETER},
      {"setvar X -guid", "setvar: Missing argument for flag - '-guid'\n", SHELL_INVALID_PARAMETER},
      {"setvar X -guid 1AD3B4A2", "setvar: Invalid argument - '1AD3B4A2'\n", SHELL_INVALID_PARAMETER},
      {"setvar X -q", "setvar: Unknown flag - '-q'\n", SHELL_INVALID_PARAMETER},
  });
}

TEST(Setvar, GivesNewVariablesTheFlagsAndKeepsThoseOfOldOnes) {
  RunningShell shell;
  // B is written twice: the second time its data grows to two bytes, but the -nv and -rt given
  // then are not taken over. C does not exist yet and is given no flags, so it is refused.
  shell.Check({
      {"setvar A" + kOf + " -nv -rt =01", "", SHELL_SUCCESS},
      {"setvar B" + kOf + " -bs =01", "", SHELL_SUCCESS},
      {"setvar B" + kOf + " -nv -rt =0203", "", SHELL_SUCCESS},
      {"setvar C" + kOf + " =01", "setvar: Unable to set - " + kVendor + " - C\n", SHELL_ACCESS_DENIED},
  });
  const std::string listing = shell.Run("dmpstore" + kOf);
  EXPECT_TRUE(listing.contains("Variable NV+RT+BS '" + kVendor + ":A' DataSize = 0x01\n")) << listing;
  EXPECT_TRUE(listing.contains("Variable BS '" + kVendor + ":B' DataSize = 0x02\n")) << listing;
}

}  // namespace
}  // namespace lumvo::tests
