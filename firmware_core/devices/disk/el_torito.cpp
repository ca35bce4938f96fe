// Reads the boot catalog of an ISO 9660 disc: each boot image in it is a partition.
#include <array>
#include <numeric>

#include "base/memory/sizes.h"
#include "base/text/text.h"
#include "firmware_core/devices/disk/partition_table.h"
#include "uefi/industry/partition_tables.h"

namespace lumvo::firmware_core::devices::disk {
namespace {

using Entry = ELTORITO_CATALOG_ENTRY;
using Descriptor = CDROM_VOLUME_DESCRIPTOR;
using Catalog = std::array<Entry, kCdSectorSize / sizeof(Entry)>;

constexpr uint32_t kMostDescriptors = 32;

// By media type; the others give their own size.
constexpr uint64_t kDisketteSizes[] = {0, 1200 * kKiB, 1440 * kKiB, 2880 * kKiB};

Result<uint64_t> FindCatalog(const DiskReader& disk) {
  for (uint64_t sector = Descriptor::kFirstSector; sector < Descriptor::kFirstSector + kMostDescriptors; ++sector) {
    const auto descriptor = TRY(disk.Read<Descriptor>(sector * kCdSectorSize));
    if (BoundedText(descriptor.Id) != "CD001" || descriptor.Type == Descriptor::kTerminator) break;
    if (descriptor.Type == Descriptor::kBootRecord &&
        BoundedText(descriptor.BootSystemId) == "EL TORITO SPECIFICATION") {
      return uint64_t{descriptor.BootCatalogSector} * kCdSectorSize;
    }
  }
  return EFI_NOT_FOUND;
}

bool Validates(const Entry& entry) {
  const auto words = std::bit_cast<std::array<uint16_t, sizeof(Entry) / sizeof(uint16_t)>>(entry);
  return entry.Indicator == Entry::kValidation && entry.Key == Entry::kValidationKey &&
         static_cast<uint16_t>(std::accumulate(words.begin(), words.end(), 0)) == 0;
}

// A count of 0 or 1 stands for an image too large to count: it runs to the end of the disc.
uint64_t CountBlocks(const DiskReader& disk, const Entry& entry, EFI_LBA start) {
  const size_t type = entry.MediaType & Entry::kMediaTypeMask;
  if (type != 0 && type < std::size(kDisketteSizes)) return DivideRoundingUp(kDisketteSizes[type], disk.BlockSize());
  if (entry.SectorCount <= 1) return disk.BlockCount() - start;
  return DivideRoundingUp(uint64_t{entry.SectorCount} * Entry::kVirtualSectorSize, disk.BlockSize());
}

}  // namespace

Result<PartitionList> ReadElTorito(const DiskReader& disk) {
  if (kCdSectorSize % disk.BlockSize() != 0) return EFI_NOT_FOUND;
  const auto catalog = TRY(disk.Read<Catalog>(TRY(FindCatalog(disk))));
  if (!Validates(catalog.front())) return EFI_VOLUME_CORRUPTED;

  PartitionList partitions;
  uint32_t number = 0;
  for (const Entry& entry : std::span(catalog).subspan(1)) {
    if (entry.Indicator != Entry::kBootable || entry.Lba == 0) continue;
    const EFI_LBA start = uint64_t{entry.Lba} * (kCdSectorSize / disk.BlockSize());
    const uint64_t blocks = CountBlocks(disk, entry, start);
    const CDROM_DEVICE_PATH node{.BootEntry = number++, .PartitionStart = start, .PartitionSize = blocks};
    // Images may overlap, as one that runs to the end covers those after it.
    if (disk.Holds(start, blocks)) TRY(partitions.Append({start, blocks, /*is_efi_system=*/false, node}));
  }
  return partitions;
}

}  // namespace lumvo::firmware_core::devices::disk
