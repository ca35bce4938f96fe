// Cutting the table where revision 3 ends, with its checksum mended.
#include "firmware_core/tables/acpi/tpm2_table.h"

#include "base/formats/firmware_volume.h"
#include "uefi/industry/acpi.h"

namespace lumvo::firmware_core::tables::acpi {
namespace {

using Header = EFI_ACPI_DESCRIPTION_HEADER;
constexpr uint8_t kRevision3 = 3, kRevision4 = 4;

}  // namespace

void ApplyTpm2Revision(MutableBytes table, uint8_t revision) {
  if (revision != kRevision3 || table.size() < sizeof(Header)) return;
  auto header = Load<Header>(table);
  if (header.Signature != kTpm2Signature || header.Revision != kRevision4 || header.Length < kTpm2Revision3Length ||
      header.Length > table.size()) {
    return;
  }
  header.Revision = kRevision3;
  header.Length = kTpm2Revision3Length;
  header.Checksum = 0;
  const MutableBytes cut = table.first(kTpm2Revision3Length);
  Store(cut, 0, header);
  cut[offsetof(Header, Checksum)] = static_cast<uint8_t>(-ByteSum(cut));
}

}  // namespace lumvo::firmware_core::tables::acpi
