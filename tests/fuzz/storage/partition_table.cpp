// Reads the partition tables of a disk that is the input, over and over.
#include "firmware_core/devices/disk/partition_table.h"

#include <array>

#include "base/memory/crc32.h"
#include "tests/fuzz/fuzz.h"
#include "uefi/industry/partition_tables.h"

namespace lumvo::tests {
namespace {

constexpr size_t kBlock = 512, kBlocks = 128;

// Repeating the input lets a short one reach the far places where a disc has its descriptors.
std::array<uint8_t, kBlock * kBlocks> disk_bytes;

// The search would never get past the checksums by itself.
void SealGpt() {
  auto header = Load<EFI_PARTITION_TABLE_HEADER>(disk_bytes, kBlock);
  const uint64_t size = uint64_t{header.NumberOfPartitionEntries} * header.SizeOfPartitionEntry;
  if (const auto entries = Slice(Bytes(disk_bytes), header.PartitionEntryLBA * kBlock, size)) {
    header.PartitionEntryArrayCRC32 = Crc32(*entries);
  }
  header.Header.CRC32 = 0;
  header.Header.CRC32 = Crc32(BytesOf(header));
  Store(disk_bytes, kBlock, header);
}

EFI_STATUS ReadDisk(EFI_DISK_IO_PROTOCOL* /*self*/, uint32_t /*media_id*/, uint64_t offset, size_t size, void* buffer) {
  MemoryMove(MutableBytesAt(buffer, size), TRY(Slice(Bytes(disk_bytes), offset, size)));
  return EFI_SUCCESS;
}

}  // namespace

FUZZ(input) {
  using namespace firmware_core::devices::disk;
  if (input.empty()) return;
  for (size_t offset = 0; offset < disk_bytes.size(); offset += input.size()) {
    MemoryMove(MutableBytes(disk_bytes).subspan(offset),
               input.first(std::min(input.size(), disk_bytes.size() - offset)));
  }
  SealGpt();
  EFI_DISK_IO_PROTOCOL disk{.ReadDisk = ReadDisk};
  const EFI_BLOCK_IO_MEDIA media{.BlockSize = kBlock, .LastBlock = kBlocks - 1};
  for (const PartitionRecord& partition : ReadPartitions(DiskReader(disk, media)).value_or(PartitionList())) {
    Require(partition.blocks != 0 && partition.start < kBlocks && partition.blocks <= kBlocks - partition.start);
  }
}

}  // namespace lumvo::tests
