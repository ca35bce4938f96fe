// What drivers do to the ACPI and SMBIOS tables, read back as an operating system would. The host's own tables are
// tested with Linux.
#include "base/formats/firmware_volume.h"
#include "firmware_core/tables/acpi/table_set.h"
#include "firmware_core/tables/smbios/record_set.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::firmware_core::tables {
namespace {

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

TEST(SmbiosTable, BothEntryPointsFollowEveryChange) {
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

  const auto expected =
      "\1\5\7\0\2longer\0two\0\0"
      "\3\4\0\0\0\0"
      "\177\4\1\0\0\0"sv;
  const auto old_entry = *static_cast<SMBIOS_TABLE_ENTRY_POINT*>(Must(FindConfigurationTable(SMBIOS_TABLE_GUID)));
  const auto new_entry = *static_cast<SMBIOS_TABLE_3_0_ENTRY_POINT*>(Must(FindConfigurationTable(SMBIOS3_TABLE_GUID)));
  EXPECT_EQ(ByteSum(BytesOf(old_entry)) | ByteSum(BytesOf(old_entry).subspan(16)) | ByteSum(BytesOf(new_entry)), 0);
  EXPECT_EQ(int{old_entry.NumberOfSmbiosStructures}, 3);
  EXPECT_EQ(AsAscii(BytesAt(PointerAt(old_entry.TableAddress), old_entry.TableLength)), expected);
  EXPECT_EQ(AsAscii(BytesAt(PointerAt(new_entry.TableAddress), new_entry.TableMaximumSize)), expected);
}

}  // namespace
}  // namespace lumvo::firmware_core::tables
