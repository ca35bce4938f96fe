// Chooses among the kinds of partition table.
#include "firmware_core/devices/disk/partition_table.h"

namespace lumvo::firmware_core::devices::disk {

// An image made for both discs and disks has several tables. Its MBR comes last, since that often covers the whole
// image with one entry.
Result<PartitionList> ReadPartitions(const DiskReader& disk) {
  for (const auto read : {ReadGpt, ReadElTorito, ReadMbr}) {
    Result<PartitionList> partitions = read(disk);
    if (partitions ? !partitions->empty() || read == ReadGpt : partitions.error() == EFI_OUT_OF_RESOURCES)
      return partitions;
  }
  return EFI_NOT_FOUND;
}

Result<void> AddIfSound(PartitionList& partitions, const DiskReader& disk, const PartitionRecord& partition) {
  const auto overlaps = [&](const PartitionRecord& other) {
    return partition.start < other.start + other.blocks && other.start < partition.start + partition.blocks;
  };
  if (!disk.Holds(partition.start, partition.blocks) || partitions.FindIf(overlaps) != nullptr) return {};
  return partitions.Append(partition);
}

}  // namespace lumvo::firmware_core::devices::disk
