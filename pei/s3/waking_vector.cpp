// Reads the FACS, and builds the page tables that its vector needs.
#include "pei/s3/waking_vector.h"

#include <algorithm>

#include "base/machine/guest.h"
#include "base/machine/processor.h"
#include "pei/lib/encryption.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/s3/save_store.h"
#include "uefi/industry/acpi.h"

namespace lumvo::pei::s3 {
namespace {

using Facs = EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE;

constinit uint64_t next_table_page = 0;

uint64_t TakePageOfArea() {
  if (!LowRamAt(next_table_page, EFI_PAGE_SIZE)) return 0;
  return std::exchange(next_table_page, next_table_page + EFI_PAGE_SIZE);
}

bool AsksForLongMode(const Facs& facs) {
  return facs.Version == Facs::kVersionWith64BitWake && (facs.Flags & Facs::k64BitWakeSupported) != 0 &&
         (facs.OspmFlags & Facs::k64BitWake) != 0;
}

unsigned PhysicalAddressBits() {
  for (const EFI_HOB_CPU& hob : Hobs<EFI_HOB_CPU>(CallGetHobList())) return hob.SizeOfMemorySpace;
  return ProcessorAddressBits();
}

uint64_t SizeToMap(const S3WakeContext& context) {
  const auto vector = FindWakingVector(context);
  if (!vector || vector->mode != WakeMode::kLong) return 4 * kGiB;
  return std::max(Bit(std::min(PhysicalAddressBits(), kMostMappedAddressBits)), 4 * kGiB);
}

}  // namespace

Result<WakingVector> FindWakingVector(const S3WakeContext& context) {
  const auto facs = Load<Facs>(TRY(LowRamAt(context.Facs, sizeof(Facs))));
  if (facs.Signature != Facs::kSignature) return EFI_NOT_FOUND;
  const uint64_t extended = facs.XFirmwareWakingVector;
  if (extended == 0 && facs.FirmwareWakingVector == 0) return EFI_NOT_FOUND;
  if (extended == 0) return WakingVector{facs.FirmwareWakingVector, WakeMode::kReal};
  if (AsksForLongMode(facs)) return WakingVector{extended, WakeMode::kLong};
  if (extended > UINT32_MAX) return EFI_UNSUPPORTED;
  return WakingVector{extended, WakeMode::kProtected};
}

Result<void> BuildWakePageTables(const S3WakeContext& context) {
  if (!IsAligned(context.PageTables, EFI_PAGE_SIZE)) return EFI_VOLUME_CORRUPTED;
  const uint64_t mask = ReadEncryptionMaskPcd() & GuestSecurityPage::Sev::kEncryptionMaskBits;
  const PagingLevel pages = LargestPageLevel();
  const uint64_t whole_table = BytesMappedAt(pages) << kPageTableIndexBits;
  next_table_page = context.PageTables;
  const PageTables tables = TRY(PageTables::Create(mask, TakePageOfArea));
  TRY(tables.MapIdentity(0, AlignUp(SizeToMap(context), whole_table), pages));
  // The area has no room for the smaller pages that this may take.
  return KeepPagesShared(PageTables(tables.Root(), mask, AllocateTablePage));
}

}  // namespace lumvo::pei::s3
