// bcfg, read back through the variables that it writes.
#include "base/services/variable.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

using namespace std::string_literals;

constexpr uint32_t kStored = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

std::optional<std::string> Stored(std::u16string_view name) {
  const Result<Buffer> data = ReadVariableToPool(TerminatedText(name.data()), EFI_GLOBAL_VARIABLE);
  if (!data) return std::nullopt;
  return std::string(AsAscii(data->View()));
}

void Store(std::u16string_view name, const std::string& bytes) {
  ASSERT_OK(WriteVariable(TerminatedText(name.data()), EFI_GLOBAL_VARIABLE, kStored, BytesOf(std::span(bytes))));
}

std::string Order(std::initializer_list<uint16_t> numbers) {
  std::string bytes;
  for (const uint16_t number : numbers) bytes += {static_cast<char>(number & 0xFF), static_cast<char>(number >> 8)};
  return bytes;
}

// ASCII as UCS-2, with the terminator.
std::string Wide(const std::string& text) {
  std::string bytes;
  for (const char letter : text) bytes += {letter, '\0'};
  return bytes + "\0\0"s;
}

// A load option: attributes, path size, description, path and data.
std::string Option(const std::string& description, const std::string& path, const std::string& data = {}) {
  return "\x01\0\0\0"s + static_cast<char>(path.size()) + '\0' + Wide(description) + path + data;
}

// PciRoot(0x0)/Pci(0x2,0x0) and the end.
const std::string kDiskPath =
    "\x02\x01\x0C\0\xD0\x41\x03\x0A\0\0\0\0"s
    "\x01\x01\x06\0\0\x02"s
    "\x7F\xFF\x04\0"s;
const std::string kEndPath = "\x7F\xFF\x04\0"s;

TEST(ShellBootOptions, AddsMovesAndRemoves) {
  RunningShell shell({{"efi/boot/kernel.efi", "kernel"}, {"data.bin", "\x01\x02\x03"}});
  shell.Check({
      {"bcfg boot dump", "No options found.\n"},
      {"bcfg boot add 0 efi\\boot\\kernel.efi \"First\"", "Target = 0000.\nbcfg: Add Boot0000 as 0\n"},
      {"bcfg boot add 5 fs0:\\efi\\boot\\kernel.efi Second", "Target = 0001.\nbcfg: Add Boot0001 as 1\n"},
      {shell.Handles("bcfg boot addh 0 {12} \"Disk\""), "Target = 0002.\nbcfg: Add Boot0002 as 0\n"},
      {"bcfg boot dump",
       "Option: 00. Variable: Boot0002   \n  Desc    - Disk\n  DevPath - PciRoot(0x0)/Pci(0x2,0x0)\n"
       "  Optional- N\n"
       "Option: 01. Variable: Boot0000   \n  Desc    - First\n"
       "  DevPath - PciRoot(0x0)/Pci(0x2,0x0)/\\efi\\boot\\kernel.efi\n  Optional- N\n"
       "Option: 02. Variable: Boot0001   \n  Desc    - Second\n"
       "  DevPath - PciRoot(0x0)/Pci(0x2,0x0)/\\efi\\boot\\kernel.efi\n  Optional- N\n"},
  });
  EXPECT_EQ(Stored(u"BootOrder"), Order({2, 0, 1}));
  EXPECT_EQ(Stored(u"Boot0002"), Option("Disk", kDiskPath));

  shell.Check({
      {"bcfg boot mv 0 2", "", SHELL_SUCCESS},
      {"bcfg boot mod 0 Renamed", ""},
      {"bcfg boot -opt 1 ^\"a b^\"", ""},
      {"bcfg boot -opt 2 data.bin", ""},
      {"bcfg boot dump -v", std::nullopt},
      {"bcfg boot rm 1", ""},
  });
  EXPECT_EQ(Stored(u"BootOrder"), Order({0, 2}));
  EXPECT_EQ(Stored(u"Boot0001"), std::nullopt);
  EXPECT_EQ(Stored(u"Boot0000")->substr(6, 16), Wide("Renamed"));
  EXPECT_EQ(Stored(u"Boot0002"), Option("Disk", kDiskPath, "\x01\x02\x03"));

  shell.Check({
      {"bcfg driver dump", "No options found.\n"},
      {"bcfg driver add 0 efi\\boot\\kernel.efi Drv", "Target = 0000.\nbcfg: Add Driver0000 as 0\n"},
      {"bcfg driver -opt 0 ^\"^\"", ""},
  });
  EXPECT_EQ(Stored(u"DriverOrder"), Order({0}));
  EXPECT_TRUE(Stored(u"Driver0000")->ends_with(Wide("kernel.efi") + kEndPath + "\0\0"s));
}

TEST(ShellBootOptions, ChoosesAFreeNumber) {
  RunningShell shell({{"k.efi", ""}});
  Store(u"BootOrder", Order({0, 3, 1}));
  for (const uint16_t number : {0, 1, 2, 3}) {
    Store(u"Boot000" + std::u16string(1, u'0' + number), Option("Old", kDiskPath));
  }
  // Boot0002 is not in the order, but is there.
  shell.Check({{"bcfg boot add 7 k.efi New", "Target = 0004.\nbcfg: Add Boot0004 as 3\n", SHELL_SUCCESS}});
  EXPECT_EQ(Stored(u"BootOrder"), Order({0, 3, 1, 4}));
  EXPECT_EQ(Stored(u"Boot0002"), Option("Old", kDiskPath));
}

TEST(ShellBootOptions, KeepsWhatItDoesNotChange) {
  RunningShell shell({{"k.efi", ""}});
  // Two device paths and optional data, as another tool might write them.
  const std::string paths = kDiskPath + kDiskPath;
  Store(u"Boot0005", Option("Other", paths, "options"));
  Store(u"BootOrder", Order({5}));
  shell.Check({{"bcfg boot mod 0 Changed", "", SHELL_SUCCESS}});
  EXPECT_EQ(Stored(u"Boot0005"), Option("Changed", paths, "options"));
  shell.Check({{"bcfg boot -opt 0 ^\"x^\"", ""}});
  EXPECT_EQ(Stored(u"Boot0005"), Option("Changed", paths, "x\0\0\0"s));
}

TEST(ShellBootOptions, MakesHotKeys) {
  RunningShell shell;
  Store(u"BootOrder", Order({3, 1}));
  Store(u"Boot0003", Option("Three", kDiskPath));
  Store(u"Key0000", "taken");
  shell.Check({{"bcfg boot -opt 0 0x40000200 0 0x42", "", SHELL_SUCCESS}});
  const std::optional<std::string> key = Stored(u"Key0001");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->substr(0, 4), "\x00\x02\x00\x40"s);
  EXPECT_EQ(key->substr(8), "\x03\x00\x00\x00\x42\x00"s);
  Store(u"DriverOrder", Order({0}));
  shell.Check({{"bcfg driver -opt 0 0x40000200 0 0x42", "bcfg: Boot must be selected for hot key options.\n"}});
}

TEST(ShellBootOptions, RefusesBadCommandsAndStoredOptions) {
  RunningShell shell({{"k.efi", ""}, {"a.efi", ""}, {"b.efi", ""}});
  Store(u"BootOrder", Order({0, 1, 2, 3}));
  Store(u"Boot0000", Option("Good", kDiskPath));
  Store(u"Boot0001", "\x01\0\0\0\x04\0X"s);                     // Shorter than a header.
  Store(u"Boot0002", Option("Long", kDiskPath).substr(0, 20));  // A path beyond the end.
  Store(u"Boot0003", "\x01\0\0\0\x04\0A\0B\0"s);                // No end to the description.
  shell.Check({
      {"bcfg boot dump",
       "Option: 00. Variable: Boot0000   \n  Desc    - Good\n  DevPath - PciRoot(0x0)/Pci(0x2,0x0)\n"
       "  Optional- N\nbcfg: Variable 'Boot0001' corrupt.\nbcfg: Variable 'Boot0002' corrupt.\n"
       "bcfg: Variable 'Boot0003' corrupt.\n"},
      {"bcfg boot -opt 2 ^\"x^\"", "bcfg: Unable to set Boot0002\n"},
      {"bcfg boot", "bcfg: Too few arguments.\n"},
      {"bcfg boot -opt", "bcfg: Missing argument for flag - '-opt'\n"},
      {"bcfg foo dump", "bcfg: Driver or Boot must be selected.\n"},
      {"bcfg boot dump extra", "bcfg: Too many arguments\n"},
      {"bcfg boot rm 1 -v", "bcfg: Invalid argument - '-v (without dump)'\n"},
      {"bcfg boot mv 1 1", "bcfg: Numbers must be under 4.\n"},
      {"bcfg boot rm 4", "bcfg: Numbers must be under 4.\n"},
      {"bcfg boot rm x", "bcfg: Invalid argument - 'x'\n"},
      {"bcfg boot -opt 4 ^\"x^\"", "bcfg: Invalid argument - 'Option Index'\n"},
      {"bcfg boot -opt 0 none.bin", "bcfg: File not found - 'none.bin'\n"},
      {"bcfg boot add 0 none.efi X", "bcfg: Cannot open file - 'none.efi'\n"},
      {"bcfg boot add 0 ?.efi X", "bcfg: The file '?.efi' matches multiple files.\n"},
      {"bcfg boot addh 0 99 X", "bcfg: Invalid argument - 'Handle Number'\n"},
      {"bcfg boot frob", "bcfg: Invalid argument - 'frob'\n"},
      {"bcfg boot -x", "bcfg: Unknown flag - '-x'\n"},
  });
  EXPECT_EQ(Stored(u"BootOrder"), Order({0, 1, 2, 3}));
}

}  // namespace
}  // namespace lumvo::tests
