// Checks a boot sector and derives the volume's geometry from it.
#include "firmware_core/devices/fat/geometry.h"

#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

constexpr uint32_t kLargestSector = 4096;
constexpr uint8_t kRemovableMedia = 0xF0, kLowestOtherMedia = 0xF8;
constexpr uint32_t kMostFat12Clusters = 4084, kMostFat16Clusters = 65524, kMostFat32Clusters = 0x0FFF'FFF4;

bool IsPlausible(const BootSector& boot) {
  return std::has_single_bit(boot.BytesPerSector) && boot.BytesPerSector >= kSmallestSector &&
         boot.BytesPerSector <= kLargestSector && std::has_single_bit(boot.SectorsPerCluster) &&
         boot.ReservedSectors != 0 && boot.TableCount != 0 &&
         (boot.Media == kRemovableMedia || boot.Media >= kLowestOtherMedia);
}

Result<Geometry> LayOut(const BootSector& boot, uint32_t table_sectors) {
  const uint64_t sector = boot.BytesPerSector;
  Geometry geometry{
      .volume_size = sector * (boot.TotalSectors16 != 0 ? boot.TotalSectors16 : boot.TotalSectors32),
      .cluster_size = uint32_t{boot.BytesPerSector} * boot.SectorsPerCluster,
      .table_offset = sector * boot.ReservedSectors,
      .table_size = sector * table_sectors,
      .table_copies = boot.TableCount,
      .root_size = boot.RootEntries * uint32_t{sizeof(DirectoryEntry)},
  };
  geometry.root_offset = geometry.table_offset + geometry.table_size * geometry.table_copies;
  geometry.data_offset = geometry.root_offset + AlignUp(geometry.root_size, sector);
  if (geometry.data_offset + geometry.cluster_size > geometry.volume_size) return EFI_UNSUPPORTED;
  geometry.cluster_count = static_cast<uint32_t>((geometry.volume_size - geometry.data_offset) / geometry.cluster_size);
  return geometry;
}

Result<Geometry> LayOutSmall(const BootSector& boot) {
  Geometry geometry = TRY(LayOut(boot, boot.TableSectors16));
  if (geometry.root_size == 0 || geometry.cluster_count > kMostFat16Clusters) return EFI_UNSUPPORTED;
  geometry.type = geometry.cluster_count <= kMostFat12Clusters ? FatType::kFat12 : FatType::kFat16;
  return geometry;
}

Result<Geometry> LayOutFat32(const BootSector& boot, const Fat32Parameters& parameters) {
  Geometry geometry = TRY(LayOut(boot, parameters.TableSectors));
  geometry.type = FatType::kFat32;
  geometry.root_cluster = parameters.RootCluster;
  if (parameters.Version != 0 || geometry.root_size != 0 || geometry.cluster_count > kMostFat32Clusters ||
      !geometry.Contains(geometry.root_cluster)) {
    return EFI_UNSUPPORTED;
  }
  if ((parameters.Flags & Fat32Parameters::kNotMirrored) != 0) {
    const unsigned active = parameters.Flags & Fat32Parameters::kActiveTableMask;
    if (active >= geometry.table_copies) return EFI_UNSUPPORTED;
    geometry.table_offset += active * geometry.table_size;
    geometry.table_copies = 1;
  }
  const auto reserved = [&](uint32_t sector) {
    return sector < boot.ReservedSectors ? sector * boot.BytesPerSector : 0;
  };
  geometry.info_offset = reserved(parameters.InfoSector);
  geometry.backup_boot_offset = reserved(parameters.BackupBootSector);
  return geometry;
}

}  // namespace

Result<Geometry> Geometry::Parse(Bytes first_sector, uint64_t device_size) {
  ByteReader reader(first_sector, EFI_UNSUPPORTED);
  const auto boot = TRY(reader.Read<BootSector>());
  if (!IsPlausible(boot)) return EFI_UNSUPPORTED;
  Geometry geometry =
      TRY(boot.TableSectors16 != 0 ? LayOutSmall(boot) : LayOutFat32(boot, TRY(reader.Read<Fat32Parameters>())));

  const uint64_t table_entries = geometry.table_size * 8 / std::to_underlying(geometry.type);
  if (geometry.volume_size > device_size || table_entries < kFirstCluster + geometry.cluster_count) {
    return EFI_UNSUPPORTED;
  }
  if (TRY(reader.Peek<VolumeIdentity>()).Signature == VolumeIdentity::kSignature) {
    geometry.identity_offset = static_cast<uint32_t>(reader.Position());
  }
  return geometry;
}

}  // namespace lumvo::firmware_core::devices::fat
