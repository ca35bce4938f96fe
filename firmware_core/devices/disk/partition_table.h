// Finds the partitions of a disk.
#pragma once

#include <variant>

#include "base/containers/vector.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/disk_io.h"

namespace lumvo::firmware_core::devices::disk {

// At least one block, and all of them on the disk.
struct PartitionRecord {
  EFI_LBA start;
  uint64_t blocks;
  bool is_efi_system;
  std::variant<HARDDRIVE_DEVICE_PATH, CDROM_DEVICE_PATH> node;  // Without its header.
};

using PartitionList = Vector<PartitionRecord>;

// A disk as the readers of partition tables see it.
class DiskReader {
 public:
  DiskReader(EFI_DISK_IO_PROTOCOL& disk, const EFI_BLOCK_IO_MEDIA& media) : disk_(disk), media_(media) {}

  uint32_t BlockSize() const { return media_.BlockSize; }
  uint64_t BlockCount() const { return media_.LastBlock + 1; }
  bool Holds(EFI_LBA start, uint64_t blocks) const {
    return blocks != 0 && start < BlockCount() && blocks <= BlockCount() - start;
  }

  Result<void> ReadBytes(uint64_t offset, MutableBytes bytes) const {
    return disk_.ReadDisk(&disk_, media_.MediaId, offset, bytes.size(), bytes.data());
  }

  template <PlainData T>
  Result<T> Read(uint64_t offset) const {
    T record;
    TRY(ReadBytes(offset, MutableBytesOf(record)));
    return record;
  }

 private:
  EFI_DISK_IO_PROTOCOL& disk_;
  const EFI_BLOCK_IO_MEDIA& media_;
};

// Each fails when the disk has no sound table of its kind, and leaves out entries that do not lie on the disk.
// None of them writes.
Result<PartitionList> ReadGpt(const DiskReader& disk);
Result<PartitionList> ReadMbr(const DiskReader& disk);
Result<PartitionList> ReadElTorito(const DiskReader& disk);

// What measured boot records of a disk's GUID partition table: the primary header and then, after their count, the
// entries in use, each as long as the header says. Only a primary table whose checksums hold.
Result<Buffer> DescribeGptForMeasurement(const DiskReader& disk);

// From the first kind of table that the disk has.
Result<PartitionList> ReadPartitions(const DiskReader& disk);

// For the readers: adds the partition if it lies on the disk and shares no block with another.
Result<void> AddIfSound(PartitionList& partitions, const DiskReader& disk, const PartitionRecord& partition);

}  // namespace lumvo::firmware_core::devices::disk
