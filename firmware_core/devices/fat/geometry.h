// Where the parts of a FAT volume lie, worked out from its boot sector.
#pragma once

#include "base/memory/bytes.h"
#include "firmware_core/devices/fat/format.h"

namespace lumvo::firmware_core::devices::fat {

// Each value is the width of a table entry in bits.
enum class FatType : uint8_t { kFat12 = 12, kFat16 = 16, kFat32 = 32 };

// Offsets and sizes are in bytes, and all lie inside the volume.
struct Geometry {
  // EFI_UNSUPPORTED unless the sector describes a volume that fits the device.
  static Result<Geometry> Parse(Bytes first_sector, uint64_t device_size);

  bool Contains(Cluster cluster) const { return cluster - kFirstCluster < cluster_count; }
  uint64_t OffsetOf(Cluster cluster) const { return data_offset + uint64_t{cluster - kFirstCluster} * cluster_size; }

  // The upper half means something else on the smaller types.
  Cluster FirstClusterOf(const DirectoryEntry& entry) const {
    return type == FatType::kFat32 ? Cluster{entry.ClusterHigh} << 16 | entry.ClusterLow : entry.ClusterLow;
  }

  FatType type;
  uint64_t volume_size;
  uint32_t cluster_size;
  uint32_t cluster_count;
  uint64_t data_offset;

  uint64_t table_offset;  // Of the copy that is read.
  uint64_t table_size;
  uint8_t table_copies;  // How many are written, from that one on.

  uint64_t root_offset;  // The fixed root directory of FAT12 and FAT16.
  uint32_t root_size;
  Cluster root_cluster;  // That of FAT32.

  // Each is 0 when the volume has none.
  uint32_t info_offset;
  uint32_t backup_boot_offset;
  uint32_t identity_offset;
};

}  // namespace lumvo::firmware_core::devices::fat
