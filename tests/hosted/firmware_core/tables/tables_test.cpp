// What drivers do to the ACPI and SMBIOS tables, read back as an operating system would. The host's own tables are
// tested with Linux.
#include "base/formats/firmware_volume.h"
#include "base/services/protocol.h"
#include "firmware_core/tables/acpi/table_set.h"
#include "firmware_core/tables/acpi/tpm2_table.h"
#include "firmware_core/tables/smbios/record_set.h"
#include "firmware_core/tables/smbios/smbios.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/pei/fake_fw_cfg.h"

namespace lumvo::firmware_core::tables {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using tests::Machine;
using tests::Must;
using Fadt = EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE;

Bytes CheckedTableAt(uint64_t address) {
  const Bytes table = BytesAt(PointerAt(address), PointerAt<EFI_ACPI_DESCRIPTION_HEADER>(address)->Length);
  EXPECT_EQ(ByteSum(table), 0);
  return table;
}

template <class Address>
std::string ListedIn(uint64_t root) {
  std::string signatures;
  const Bytes entries = CheckedTableAt(root).subspan(sizeof(EFI_ACPI_DESCRIPTION_HEADER));
  for (size_t offset = 0; offset < entries.size(); offset += sizeof(Address)) {
    signatures += AsAscii(CheckedTableAt(Load<Address>(entries, offset)).first(4));
  }
  return signatures;
}

TEST(AcpiTables, RootsAndFadtFollowEveryChange) {
  const Machine machine({.console = false});
  acpi::TableSet set = Must(acpi::TableSet::Create());
  const auto install = [&](uint32_t signature, uint32_t length = sizeof(Fadt)) {
    return set.Install(BytesOf(Fadt{.Header = {.Signature = signature, .Length = length}}));
  };
  const size_t first = Must(install("iBFT"_signature))->key;
  const Bytes fadt = Must(install(Fadt::kSignature))->bytes;
  const Bytes dsdt = Must(install(kDsdtSignature))->bytes;
  Must(install("NFIT"_signature));
  EXPECT_STATUS(install(kDsdtSignature), EFI_ACCESS_DENIED);
  EXPECT_STATUS(install("SSDT"_signature, sizeof(Fadt) + 1), EFI_INVALID_PARAMETER);
  EXPECT_OK(set.Uninstall(first));
  EXPECT_STATUS(set.Uninstall(first), EFI_NOT_FOUND);

  const auto pointer = set.RootPointer();
  EXPECT_EQ(ByteSum(BytesOf(pointer).first(20)) | ByteSum(BytesOf(pointer)), 0);
  EXPECT_EQ(ListedIn<uint32_t>(pointer.RsdtAddress), "FACPNFIT");
  EXPECT_EQ(ListedIn<uint64_t>(pointer.XsdtAddress), "FACPNFIT");
  EXPECT_EQ(uint64_t{Load<Fadt>(fadt).XDsdt}, AddressOf(dsdt.data()));
}

TEST(SmbiosTable, TheEntryPointFollowsEveryChange) {
  const Machine machine({.console = false});
  smbios::RecordSet set({2, 8});
  // Two records with the same handle, and one that is cut short.
  EXPECT_OK(
      set.AddTable(BytesOf("\1\5\7\0\2one\0two\0\0"
                           "\3\4\7\0\0\0"
                           "\4\4\5\0cut"sv)));
  EXPECT_STATUS(set.Add(BytesOf("\2\4\0\0\0\0"sv), 7, nullptr), EFI_ALREADY_STARTED);
  EXPECT_OK(set.Remove(Must(set.Add(BytesOf("\2\4\0\0\0\0"sv), SMBIOS_HANDLE_PI_RESERVED, nullptr))));
  EXPECT_OK(set.UpdateString(7, 1, "longer"));
  EXPECT_STATUS(set.UpdateString(7, 3, "none"), EFI_NOT_FOUND);
  EXPECT_OK(set.Publish());

  const auto entry = *static_cast<SMBIOS_TABLE_ENTRY_POINT*>(Must(FindConfigurationTable(SMBIOS_TABLE_GUID)));
  EXPECT_EQ(ByteSum(BytesOf(entry)) | ByteSum(BytesOf(entry).subspan(16)), 0);
  EXPECT_EQ(int{entry.NumberOfSmbiosStructures}, 3);
  EXPECT_EQ(AsAscii(BytesAt(PointerAt(entry.TableAddress), entry.TableLength)),
            "\1\5\7\0\2longer\0two\0\0"
            "\3\4\0\0\0\0"
            "\177\4\1\0\0\0"sv);
}

// A table of version 2 has 64 KiB at most, since its entry point has no room for a larger size.
TEST(SmbiosTable, GrowsOnlyAsFarAsItsEntryPointReaches) {
  const Machine machine({.console = false});
  const std::string large = "\1\4\0\0" + std::string(30 * kKiB, 'a') + "\0\0"s;
  for (const smbios::Version version : {smbios::Version{2, 8}, smbios::Version{3, 2}}) {
    smbios::RecordSet set(version);
    EXPECT_OK(set.AddTable(BytesOf(large + large + large)));
    size_t count = 0;
    for (EFI_SMBIOS_HANDLE handle = SMBIOS_HANDLE_PI_RESERVED; const auto* record = set.Next(handle, nullptr);
         ++count) {
      handle = record->Header().Handle;
    }
    const Result<EFI_SMBIOS_HANDLE> added = set.Add(BytesOf(large), SMBIOS_HANDLE_PI_RESERVED, nullptr);
    const Result<void> longer = set.UpdateString(0, 1, std::string(40 * kKiB, 'b'));
    if (version.major == 2) {
      EXPECT_EQ(count, 2U);
      EXPECT_STATUS(added, EFI_OUT_OF_RESOURCES);
      EXPECT_STATUS(longer, EFI_OUT_OF_RESOURCES);
    } else {
      EXPECT_EQ(count, 3U);
      EXPECT_OK(added);
      EXPECT_OK(longer);
    }
    EXPECT_OK(set.Publish());
  }
}

// QEMU's revision 4 table loses the log area's fields only when revision 3 is asked for, and stays sound.
TEST(AcpiTables, TheTpm2TableTakesTheStoredRevision) {
  constexpr size_t kQemuLength = 76;
  const auto qemu_table = [](uint32_t signature, uint8_t revision, uint32_t length) {
    std::vector<uint8_t> table(kQemuLength, 0xA5);
    Store(table, 0, EFI_ACPI_DESCRIPTION_HEADER{.Signature = signature, .Length = length, .Revision = revision});
    table[offsetof(EFI_ACPI_DESCRIPTION_HEADER, Checksum)] -= ByteSum(table);
    return table;
  };
  const struct {
    std::vector<uint8_t> table;
    uint8_t revision;
    bool cut;
  } cases[] = {
      {qemu_table(acpi::kTpm2Signature, 4, kQemuLength), 3, true},
      {qemu_table(acpi::kTpm2Signature, 4, kQemuLength), 4, false},
      {qemu_table(acpi::kTpm2Signature, 3, kQemuLength), 3, false},
      {qemu_table(acpi::kTpm2Signature, 4, kQemuLength + 1), 3, false},
      {qemu_table(acpi::kTpm2Signature, 4, 60), 3, false},
      {qemu_table("SSDT"_signature, 4, kQemuLength), 3, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    std::vector<uint8_t> table = row.table;
    acpi::ApplyTpm2Revision(table, row.revision);
    if (!row.cut) {
      EXPECT_EQ(table, row.table);
      continue;
    }
    const auto header = Load<EFI_ACPI_DESCRIPTION_HEADER>(table);
    EXPECT_EQ(header.Revision, 3);
    EXPECT_EQ(header.Length, acpi::kTpm2Revision3Length);
    EXPECT_EQ(ByteSum(std::span(table).first(header.Length)), 0);
    EXPECT_TRUE(std::equal(table.begin() + 36, table.begin() + 64, row.table.begin() + 36));
  }
}

struct SmbiosHost : tests::FakeHardware {
  uint32_t In(uint16_t /*port*/, size_t /*width*/) override { return fw_cfg.In(); }
  void Out(uint16_t port, size_t /*width*/, uint32_t value) override { fw_cfg.Out(port, value); }

  tests::FakeFwCfg fw_cfg;
};

// The records are written for the version of the host's anchor, so only the entry point of that kind is published.
TEST(SmbiosTable, IsPublishedUnderTheEntryPointOfTheHostsAnchor) {
  constexpr auto kRecords = "\4\6\0\4\0\0\0\0"sv;
  const auto anchor2 = [](uint8_t major, uint8_t minor) {
    return tests::ToVector(BytesOf(SMBIOS_TABLE_ENTRY_POINT{.MajorVersion = major, .MinorVersion = minor}));
  };
  const auto anchor3 = [](uint8_t major, uint8_t minor) {
    return tests::ToVector(BytesOf(SMBIOS_TABLE_3_0_ENTRY_POINT{.MajorVersion = major, .MinorVersion = minor}));
  };
  std::vector<uint8_t> misnamed = anchor2(2, 8);
  misnamed[1] = 'X';
  std::vector<uint8_t> cut = anchor2(2, 8);
  cut.pop_back();
  const struct {
    std::optional<std::vector<uint8_t>> anchor;
    smbios::Version version;
  } cases[] = {{anchor2(2, 8), {2, 8}}, {anchor3(3, 0), {3, 0}}, {anchor3(3, 7), {3, 7}},
               {anchor2(3, 1), {2, 8}}, {anchor2(2, 9), {2, 8}}, {anchor3(2, 8), {3, 0}},
               {misnamed, {3, 0}},      {cut, {3, 0}},           {std::nullopt, {3, 0}}};
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    const Machine machine({.console = false});
    SmbiosHost host;
    if (row.anchor) host.fw_cfg.SetFile("etc/smbios/smbios-anchor", *row.anchor);
    host.fw_cfg.SetFile("etc/smbios/smbios-tables", kRecords);
    ASSERT_OK(smbios::InstallSmbios(nullptr));

    const auto& protocol = *FindProtocolInterface<EFI_SMBIOS_PROTOCOL>();
    EXPECT_EQ(protocol.MajorVersion, row.version.major);
    EXPECT_EQ(protocol.MinorVersion, row.version.minor);
    const Result<void*> entry2 = FindConfigurationTable(SMBIOS_TABLE_GUID);
    const Result<void*> entry3 = FindConfigurationTable(SMBIOS3_TABLE_GUID);
    ASSERT_EQ(entry2.has_value(), row.version.major == 2);
    ASSERT_EQ(entry3.has_value(), row.version.major == 3);
    Bytes table;
    if (entry2) {
      const auto entry = *static_cast<SMBIOS_TABLE_ENTRY_POINT*>(*entry2);
      EXPECT_EQ(ByteSum(BytesOf(entry)), 0);
      EXPECT_EQ(std::pair(entry.MajorVersion, entry.MinorVersion), std::pair(row.version.major, row.version.minor));
      table = BytesAt(PointerAt(entry.TableAddress), entry.TableLength);
    } else {
      const auto entry = *static_cast<SMBIOS_TABLE_3_0_ENTRY_POINT*>(*entry3);
      EXPECT_EQ(ByteSum(BytesOf(entry)), 0);
      EXPECT_EQ(std::pair(entry.MajorVersion, entry.MinorVersion), std::pair(row.version.major, row.version.minor));
      table = BytesAt(PointerAt(entry.TableAddress), entry.TableMaximumSize);
    }
    // The host's record, ours about the firmware, and the end.
    EXPECT_TRUE(AsAscii(table).starts_with(kRecords));
    EXPECT_EQ(Load<SMBIOS_STRUCTURE>(table, kRecords.size()).Type, SMBIOS_TYPE_BIOS_INFORMATION);
    EXPECT_TRUE(AsAscii(table).ends_with("\177\4\1\0\0\0"sv));
  }
}

}  // namespace
}  // namespace lumvo::firmware_core::tables
