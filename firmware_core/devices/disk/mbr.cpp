// Reads a master boot record, and the chain of logical partitions in an extended one.
#include "firmware_core/devices/disk/partition_table.h"
#include "uefi/industry/partition_tables.h"

namespace lumvo::firmware_core::devices::disk {
namespace {

using Record = MBR_PARTITION_RECORD;

constexpr uint8_t kActive = 0x80;
constexpr uint32_t kFirstLogicalNumber = 5;
constexpr uint32_t kMostLogicalPartitions = 128;  // Also ends a chain that loops.

bool IsUsed(const Record& record) { return record.OSIndicator != 0 && record.SizeInLBA != 0; }

bool IsExtended(const Record& record) {
  return record.OSIndicator == Record::kExtended || record.OSIndicator == Record::kExtendedLba ||
         record.OSIndicator == Record::kExtendedLinux;
}

// The boot sector of a volume that fills its disk has the signature too, with code or text where the records would be.
Result<MASTER_BOOT_RECORD> ReadRecords(const DiskReader& disk, EFI_LBA lba) {
  auto mbr = TRY(disk.Read<MASTER_BOOT_RECORD>(lba * disk.BlockSize()));
  if (mbr.Signature != MASTER_BOOT_RECORD::kSignature) return EFI_NOT_FOUND;
  for (const Record& record : mbr.Partition) {
    if ((record.BootIndicator & ~kActive) != 0) return EFI_NOT_FOUND;
  }
  return mbr;
}

class MbrReader {
 public:
  MbrReader(const DiskReader& disk, uint32_t signature) : disk_(disk), signature_(signature) {}

  Result<PartitionList> Read(const MASTER_BOOT_RECORD& mbr) {
    uint32_t number = 1;
    for (const Record& record : mbr.Partition) TRY(Add(record, 0, number++));
    for (const Record& record : mbr.Partition) {
      if (IsUsed(record) && IsExtended(record)) TRY(AddLogical(record));
    }
    return std::move(partitions_);
  }

 private:
  // The record's start counts from the block that holds it, and so cannot be 0.
  Result<void> Add(const Record& record, EFI_LBA table, uint32_t number) {
    if (!IsUsed(record) || IsExtended(record) || record.OSIndicator == Record::kProtective || record.StartingLBA == 0) {
      return {};
    }
    const EFI_LBA start = table + record.StartingLBA;
    HARDDRIVE_DEVICE_PATH node{.PartitionNumber = number,
                               .PartitionStart = start,
                               .PartitionSize = record.SizeInLBA,
                               .MBRType = MBR_TYPE_PCAT,
                               .SignatureType = SIGNATURE_TYPE_MBR};
    Store(node.Signature, 0, signature_);
    return AddIfSound(partitions_, disk_, {start, record.SizeInLBA, record.OSIndicator == Record::kEfiSystem, node});
  }

  // Each link holds one partition, and the place of the next link in the extended partition.
  Result<void> AddLogical(const Record& extended) {
    uint32_t offset = 0;
    for (uint32_t count = 0; count < kMostLogicalPartitions && offset < extended.SizeInLBA; ++count) {
      const EFI_LBA table = EFI_LBA{extended.StartingLBA} + offset;
      const Result<MASTER_BOOT_RECORD> link = ReadRecords(disk_, table);
      if (!link) break;
      const auto& [partition, next, unused3, unused4] = link->Partition;
      if (IsUsed(partition)) TRY(Add(partition, table, next_logical_number_++));
      if (!IsUsed(next) || !IsExtended(next)) break;
      offset = next.StartingLBA;
    }
    return {};
  }

  const DiskReader& disk_;
  uint32_t signature_;
  uint32_t next_logical_number_ = kFirstLogicalNumber;
  PartitionList partitions_;
};

}  // namespace

Result<PartitionList> ReadMbr(const DiskReader& disk) {
  const auto mbr = TRY(ReadRecords(disk, 0));
  return MbrReader(disk, mbr.UniqueMbrSignature).Read(mbr);
}

}  // namespace lumvo::firmware_core::devices::disk
