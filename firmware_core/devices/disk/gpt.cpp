// Reads a GUID partition table, from its backup when the primary is damaged.
#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"
#include "base/memory/crc32.h"
#include "base/memory/sizes.h"
#include "firmware_core/devices/disk/partition_table.h"
#include "uefi/industry/partition_tables.h"

namespace lumvo::firmware_core::devices::disk {
namespace {

using Header = EFI_PARTITION_TABLE_HEADER;

constexpr uint64_t kLargestEntryArray = kMiB;

// Without this, the tables that an earlier use of the disk left behind would hide its MBR.
bool IsProtective(const MASTER_BOOT_RECORD& mbr) {
  return std::any_of(std::begin(mbr.Partition), std::end(mbr.Partition), [](const MBR_PARTITION_RECORD& record) {
    return record.OSIndicator == MBR_PARTITION_RECORD::kProtective;
  });
}

Result<Header> ReadHeader(const DiskReader& disk, EFI_LBA lba) {
  if (!disk.Holds(lba, 1)) return EFI_VOLUME_CORRUPTED;
  Buffer block = TRY(Buffer::ForOverwrite(disk.BlockSize()));
  TRY(disk.ReadBytes(lba * disk.BlockSize(), block));
  const auto header = TRY(ReadAt<Header>(block, 0, EFI_VOLUME_CORRUPTED));
  Store<uint32_t>(block, offsetof(EFI_TABLE_HEADER, CRC32), 0);
  const Bytes covered = TRY(Slice(block.View(), 0, header.Header.HeaderSize, EFI_VOLUME_CORRUPTED));
  if (header.Header.Signature != Header::kSignature || covered.size() < sizeof(header) ||
      Crc32(covered) != header.Header.CRC32 || header.MyLBA != lba) {
    return EFI_VOLUME_CORRUPTED;
  }
  return Header(header);
}

Result<Buffer> ReadEntries(const DiskReader& disk, const Header& header) {
  const uint64_t size = uint64_t{header.NumberOfPartitionEntries} * header.SizeOfPartitionEntry;
  if (header.SizeOfPartitionEntry < sizeof(EFI_PARTITION_ENTRY) || size > kLargestEntryArray ||
      !disk.Holds(header.PartitionEntryLBA, DivideRoundingUp(size, disk.BlockSize()))) {
    return EFI_VOLUME_CORRUPTED;
  }
  Buffer entries = TRY(Buffer::ForOverwrite(size));
  TRY(disk.ReadBytes(header.PartitionEntryLBA * disk.BlockSize(), entries));
  if (Crc32(entries) != header.PartitionEntryArrayCRC32) return EFI_VOLUME_CORRUPTED;
  return entries;
}

bool IsOffered(const EFI_PARTITION_ENTRY& entry, const Header& header) {
  return entry.PartitionTypeGUID != EFI_GUID{} && (entry.Attributes & EFI_PARTITION_ENTRY::kNoBlockIo) == 0 &&
         header.FirstUsableLBA <= entry.StartingLBA && entry.StartingLBA <= entry.EndingLBA &&
         entry.EndingLBA <= header.LastUsableLBA;
}

PartitionRecord Describe(const EFI_PARTITION_ENTRY& entry, uint32_t number) {
  const uint64_t blocks = entry.EndingLBA - entry.StartingLBA + 1;
  HARDDRIVE_DEVICE_PATH node{.PartitionNumber = number,
                             .PartitionStart = entry.StartingLBA,
                             .PartitionSize = blocks,
                             .MBRType = MBR_TYPE_EFI_PARTITION_TABLE_HEADER,
                             .SignatureType = SIGNATURE_TYPE_GUID};
  Store(node.Signature, 0, entry.UniquePartitionGUID);
  return {entry.StartingLBA, blocks, entry.PartitionTypeGUID == EFI_PART_TYPE_EFI_SYSTEM_PART_GUID, node};
}

Result<PartitionList> ReadTable(const DiskReader& disk, const Header& header) {
  const Buffer entries = TRY(ReadEntries(disk, header));
  PartitionList partitions;
  for (uint32_t index = 0; index < header.NumberOfPartitionEntries; ++index) {
    const auto entry = Load<EFI_PARTITION_ENTRY>(entries, size_t{index} * header.SizeOfPartitionEntry);
    if (IsOffered(entry, header)) TRY(AddIfSound(partitions, disk, Describe(entry, index + 1)));
  }
  return partitions;
}

}  // namespace

Result<Buffer> DescribeGptForMeasurement(const DiskReader& disk) {
  if (!IsProtective(TRY(disk.Read<MASTER_BOOT_RECORD>(0)))) return EFI_NOT_FOUND;
  const Header header = TRY(ReadHeader(disk, Header::kPrimaryLba));
  const Buffer entries = TRY(ReadEntries(disk, header));
  uint64_t used = 0;
  for (size_t offset = 0; offset < entries.size(); offset += header.SizeOfPartitionEntry) {
    used += Load<EFI_PARTITION_ENTRY>(entries, offset).PartitionTypeGUID != EFI_GUID{};
  }
  BufferBuilder event;
  event.Write(header).Write(used);
  for (size_t offset = 0; offset < entries.size(); offset += header.SizeOfPartitionEntry) {
    if (Load<EFI_PARTITION_ENTRY>(entries, offset).PartitionTypeGUID == EFI_GUID{}) continue;
    event.WriteBytes(std::span(entries).subspan(offset, header.SizeOfPartitionEntry));
  }
  return event.Finish();
}

Result<PartitionList> ReadGpt(const DiskReader& disk) {
  if (!IsProtective(TRY(disk.Read<MASTER_BOOT_RECORD>(0)))) return EFI_NOT_FOUND;
  // On a disk that has grown, only the primary header knows where the backup is.
  EFI_LBA backup = disk.BlockCount() - 1;
  if (const Result<Header> primary = ReadHeader(disk, Header::kPrimaryLba)) {
    if (Result<PartitionList> partitions = ReadTable(disk, *primary)) return partitions;
    backup = primary->AlternateLBA;
  }
  return ReadTable(disk, TRY(ReadHeader(disk, backup)));
}

}  // namespace lumvo::firmware_core::devices::disk
