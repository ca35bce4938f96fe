// Load options: their names, the checks on stored ones, their writer, and the order variable around them.
#include "tests/hosted/boot/options.h"

namespace lumvo::tests {
namespace {

using namespace boot;

// Attributes, the path list's length, the description "A" and then the given bytes.
Blob StoredBytes(uint16_t path_list_length, Blob rest) {
  // The list length is stored low byte first and taken as given, so a case can claim more or fewer
  // bytes than rest holds. Ten bytes stand before rest: four of attributes, two of length, and "A"
  // with its terminator in UTF-16.
  Blob bytes = {1,   0, 0, 0, static_cast<uint8_t>(path_list_length), static_cast<uint8_t>(path_list_length >> 8),
                'A', 0, 0, 0};
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// Type 0x7F, subtype 0xFF and a length of 4: the node that ends a whole device path.
const Blob kEndNode = {0x7F, 0xFF, 4, 0};

Blob Joined(std::initializer_list<Blob> pieces) {
  Blob joined;
  for (const Blob& piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

class LoadOptions : public testing::Test {
 protected:
  Machine machine_{{.console = false}};
};

TEST_F(LoadOptions, NamesAreAPrefixAndFourUpperCaseDigits) {
  // An empty expectation means that the name must be refused: for a lower case digit, three or
  // five digits, a lower case prefix, no digits, or letters where the digits belong.
  const std::pair<Text, std::optional<std::pair<LoadOptionKind, uint16_t>>> cases[] = {
      {u"Boot000A", {{LoadOptionKind::kBoot, 10}}},
      {u"PlatformRecovery0001", {{LoadOptionKind::kPlatformRecovery, 1}}},
      {u"DriverFFFF", {{LoadOptionKind::kDriver, 0xFFFF}}},
      {u"SysPrep0100", {{LoadOptionKind::kSysPrep, 0x100}}},
      {u"Boot000a", {}},
      {u"Boot00A", {}},
      {u"Boot0000A", {}},
      {u"boot0001", {}},
      {u"Boot", {}},
      {u"BootOrder", {}},
  };
  for (const auto& [name, expected] : cases) {
    const auto id = ParseLoadOptionVariableName(name);
    // This must stop the test on a mismatch, as the next line dereferences expected whenever the
    // parser gave a value.
    ASSERT_EQ(id.has_value(), expected.has_value()) << Utf8(name);
    if (id) EXPECT_EQ(std::pair(id->kind, id->number), *expected) << Utf8(name);
  }
  // Each name is read back as the option it names, the longest prefix and the highest number among them.
  const std::pair<LoadOptionKind, uint16_t> named[] = {{LoadOptionKind::kBoot, 0xAB},
                                                       {LoadOptionKind::kDriver, 0},
                                                       {LoadOptionKind::kSysPrep, 0x1F2E},
                                                       {LoadOptionKind::kPlatformRecovery, 0xFFFF}};
  for (const auto& [kind, number] : named) {
    const auto id = ParseLoadOptionVariableName(NameOfLoadOption(kind, number).View());
    ASSERT_TRUE(id.has_value()) << number;
    EXPECT_EQ(std::pair(id->kind, id->number), std::pair(kind, number));
  }
  // A writer and a parser that err alike would pass the round trip above, so two names are also
  // compared letter by letter.
  EXPECT_EQ(Utf8(NameOfLoadOption(LoadOptionKind::kBoot, 0xAB).View()), "Boot00AB");
  EXPECT_EQ(Utf8(NameOfLoadOption(LoadOptionKind::kPlatformRecovery, 0xFFFF).View()), "PlatformRecoveryFFFF");
}

TEST_F(LoadOptions, MalformedVariablesAreRefusedAndReadingStaysInside) {
  // A PCI node of six bytes, for function 0 of device 3. With the end node it makes a sound path
  // of ten bytes.
  const Blob pci = {1, 1, 6, 0, 0, 3};
  // The claimed list length decides several cases: 14 exceeds the ten bytes that follow, 6 ends
  // the list right after the PCI node, and 2 cuts a node header of four bytes in half. A node
  // shorter than its header must be refused, not stepped over: two bytes into "node of two bytes"
  // stand 2, 0, 4, 0, a plausible node of length 4, and then the end node. With a length of zero,
  // stepping by the length would not move at all.
  const std::pair<const char*, Blob> cases[] = {
      {"six bytes", {1, 0, 0, 0, 4, 0}},
      {"no terminator", {1, 0, 0, 0, 4, 0, 'A', 0, 'B', 0}},
      {"no path", StoredBytes(0, kEndNode)},
      {"path list beyond the variable", StoredBytes(14, Joined({pci, kEndNode}))},
      {"end node beyond the path list", StoredBytes(6, Joined({pci, kEndNode}))},
      // Each short node is followed by bytes that would make a sound path of what comes after it.
      {"node of one byte", StoredBytes(10, {1, 1, 1, 0, 4, 0, 0x7F, 0xFF, 4, 0})},
      {"node of two bytes", StoredBytes(10, {1, 1, 2, 0, 4, 0, 0x7F, 0xFF, 4, 0})},
      {"node of three bytes", StoredBytes(11, {1, 1, 3, 0, 1, 4, 0, 0x7F, 0xFF, 4, 0})},
      {"node of no bytes", StoredBytes(8, {1, 1, 0, 0, 0x7F, 0xFF, 4, 0})},
      {"node running out of the list", StoredBytes(10, Joined({{1, 1, 0x40, 0, 0, 3}, kEndNode}))},
      {"node header cut by the list", StoredBytes(2, {0x7F, 0xFF, 4, 0})},
      {"long end node", StoredBytes(6, {0x7F, 0xFF, 6, 0, 0, 0})},
  };
  for (const auto& [what, bytes] : cases) {
    WriteGlobal(u"Boot0001", bytes);
    EXPECT_STATUS(ReadLoadOptionVariable(u"Boot0001"), EFI_INVALID_PARAMETER) << what;
  }
  // A sound name without a variable is told apart from a name that has two digits instead of four.
  EXPECT_STATUS(ReadLoadOptionVariable(u"Boot0002"), EFI_NOT_FOUND);
  EXPECT_STATUS(ReadLoadOptionVariable(u"Boot01"), EFI_INVALID_PARAMETER);

  WriteGlobal(u"Boot0003", StoredBytes(10, Joined({pci, kEndNode})));
  const LoadOptionRecord bare = Must(ReadLoadOptionVariable(u"Boot0003"));
  // The stored bytes hold neither number nor vendor; the number 3 can only come from the
  // variable's name.
  EXPECT_EQ(bare.number, 3U);
  EXPECT_EQ(Utf8(bare.description), "A");
  EXPECT_EQ(ToVector(bare.file_path.View().AsBytes()), Joined({pci, kEndNode}));
  EXPECT_TRUE(bare.optional_data.empty());
  EXPECT_EQ(bare.vendor, EFI_GLOBAL_VARIABLE);

  // Only the first path is looked into; the rest of the list and the optional data are kept as they are.
  const Blob further = {0x12, 0x34, 0x56, 0x78};
  // The list length of 14 covers the PCI node, the end node and the four bytes of further, so 9
  // and 8 fall behind the list and become optional data. The bytes of further are no sound path
  // themselves, and must still survive the rewrite below unchanged.
  WriteGlobal(u"Boot0004", StoredBytes(14, Joined({pci, kEndNode, further, {9, 8}})));
  const LoadOptionRecord full = Must(ReadLoadOptionVariable(u"Boot0004"));
  EXPECT_EQ(ToVector(full.further_paths), further);
  EXPECT_EQ(ToVector(full.optional_data), Blob({9, 8}));
  ASSERT_OK(WriteLoadOptionVariable(full));
  EXPECT_EQ(ReadGlobal(u"Boot0004"), StoredBytes(14, Joined({pci, kEndNode, further, {9, 8}})));
}

TEST_F(LoadOptions, TheWriterKeepsTheLayoutAndRefusesWhatItCannotName) {
  LoadOptionRecord smallest{.number = 0xAB};
  ASSERT_OK(WriteLoadOptionVariable(smallest));
  // Twelve bytes come from a record with only a number: zero attributes, a list length of 4, an
  // empty description that is just its terminator, and a lone end node.
  EXPECT_EQ(ReadGlobal(u"Boot00AB"), Blob({0, 0, 0, 0, 4, 0, 0, 0, 0x7F, 0xFF, 4, 0}));

  LoadOptionRecord driver = BootRecord(0xFFFF, u"D", SlotPath(2));
  driver.kind = LoadOptionKind::kDriver;
  ASSERT_OK(WriteLoadOptionVariable(driver));
  // These are the attributes of the variable in the store, not the load option attributes inside
  // its data.
  uint32_t attributes = 0;
  ASSERT_OK(ReadVariableToPool(u"DriverFFFF", EFI_GLOBAL_VARIABLE, &attributes));
  EXPECT_EQ(attributes, kPersistentVariable);

  LoadOptionRecord recovery = BootRecord(1, u"R", SlotPath(2));
  recovery.kind = LoadOptionKind::kPlatformRecovery;
  ASSERT_OK(WriteLoadOptionVariable(recovery));
  ASSERT_OK(ReadVariableToPool(u"PlatformRecovery0001", EFI_GLOBAL_VARIABLE, &attributes));
  EXPECT_EQ(attributes, kVolatileVariable);

  // A list of paths whose length does not fit its field.
  const Blob vendor_data(40000 - sizeof(VENDOR_DEVICE_PATH));
  // Each node comes to 40000 bytes, which its own 16-bit length can hold, but both with the end
  // node make 80004, beyond the 65535 that the option's length field can express.
  const DevicePath long_path = Must(DevicePathBuilder()
                                        .AppendNode(VENDOR_DEVICE_PATH{}, vendor_data)
                                        .AppendNode(VENDOR_DEVICE_PATH{}, vendor_data)
                                        .Finish());
  // Cut to 16 bits, 0x20000 would be 0, so a writer that narrowed the number before checking it
  // would create Boot0000. The last check of this test rules that out.
  for (const size_t number : {kLoadOptionNumberUnassigned, kLoadOptionNumberUnassigned + 1, size_t{0x20000}}) {
    EXPECT_STATUS(WriteLoadOptionVariable(BootRecord(number, u"N", SlotPath(2))), EFI_INVALID_PARAMETER) << number;
  }
  EXPECT_STATUS(WriteLoadOptionVariable(BootRecord(5, u"L", long_path)), EFI_INVALID_PARAMETER);
  LoadOptionRecord unknown = BootRecord(5, u"K", SlotPath(2));
  unknown.kind = LoadOptionKind{4};
  EXPECT_STATUS(WriteLoadOptionVariable(unknown), EFI_INVALID_PARAMETER);
  // Both the overlong path and the unknown kind used number 5, so a refusal must come before
  // anything is written.
  EXPECT_FALSE(IsStored(5));
  EXPECT_FALSE(IsStored(0));
}

TEST_F(LoadOptions, EqualityLeavesOutAttributesAndNumbersButNotPathSizes) {
  const LoadOptionRecord option = BootRecord(1, u"Disk", SlotPath(3, BytesOf(FilePath(u"\\a.efi").View().AsBytes())));
  LoadOptionRecord disabled = BootRecord(7, u"Disk", option.file_path);
  disabled.attributes = 0;
  const LoadOptionRecord shorter = BootRecord(1, u"Disk", SlotPath(3));
  const LoadOptionRecord longer =
      BootRecord(1, u"Disk", SlotPath(3, BytesOf(FilePath(u"\\a.efi\\b").View().AsBytes())));
  const LoadOptionRecord with_data = BootRecord(1, u"Disk", option.file_path, BytesOf(uint8_t{1}));
  const LoadOptionRecord renamed = BootRecord(1, u"Disk 2", option.file_path);

  std::vector<LoadOptionRecord> records;
  // The expectations below name positions in this list: longer is 0, shorter 1, with_data 2 and
  // renamed 3; disabled becomes 4.
  for (const LoadOptionRecord* each : {&longer, &shorter, &with_data, &renamed}) {
    records.push_back(BootRecord(each->number, each->description.View(), each->file_path, each->optional_data));
  }
  // All four share number 1 with option but differ from it in path, optional data or description,
  // so an equal number does not make options equal.
  EXPECT_EQ(IndexOfEqualLoadOption(option, records), std::nullopt);
  // The longer path stands first and begins with the same nodes, so comparing just the nodes that
  // both have would answer 0 here.
  EXPECT_EQ(IndexOfEqualLoadOption(shorter, records), 1U);
  EXPECT_EQ(IndexOfEqualLoadOption(longer, records), 0U);
  records.push_back(std::move(disabled));
  // This record has number 7 and no attributes, against number 1 and the active attribute, and
  // still counts as equal.
  EXPECT_EQ(IndexOfEqualLoadOption(option, records), 4U);
}

}  // namespace
}  // namespace lumvo::tests
