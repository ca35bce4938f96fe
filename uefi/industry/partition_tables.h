// The ways in which a disk says where its partitions are: MBR, GPT and El Torito.
#pragma once

#include "uefi/types.h"

struct [[gnu::packed]] MBR_PARTITION_RECORD {
  static constexpr uint8_t kExtended = 0x05, kExtendedLba = 0x0F, kExtendedLinux = 0x85, kProtective = 0xEE,
                           kEfiSystem = 0xEF;

  uint8_t BootIndicator;
  uint8_t StartingChs[3];
  uint8_t OSIndicator;
  uint8_t EndingChs[3];
  uint32_t StartingLBA;
  uint32_t SizeInLBA;
};

struct [[gnu::packed]] MASTER_BOOT_RECORD {
  static constexpr uint16_t kSignature = 0xAA55;

  uint8_t BootStrapCode[440];
  uint32_t UniqueMbrSignature;
  uint16_t Unknown;
  MBR_PARTITION_RECORD Partition[4];
  uint16_t Signature;
};
static_assert(sizeof(MASTER_BOOT_RECORD) == 512);

struct [[gnu::packed]] EFI_PARTITION_TABLE_HEADER {
  static constexpr uint64_t kSignature = "EFI PART"_signature;
  static constexpr EFI_LBA kPrimaryLba = 1;

  EFI_TABLE_HEADER Header;
  EFI_LBA MyLBA;
  EFI_LBA AlternateLBA;
  EFI_LBA FirstUsableLBA;
  EFI_LBA LastUsableLBA;
  EFI_GUID DiskGUID;
  EFI_LBA PartitionEntryLBA;
  uint32_t NumberOfPartitionEntries;
  uint32_t SizeOfPartitionEntry;
  uint32_t PartitionEntryArrayCRC32;
};
static_assert(sizeof(EFI_PARTITION_TABLE_HEADER) == 92);

struct EFI_PARTITION_ENTRY {
  static constexpr uint64_t kNoBlockIo = 0x2;  // In Attributes.

  EFI_GUID PartitionTypeGUID;  // All zeros in an unused entry.
  EFI_GUID UniquePartitionGUID;
  EFI_LBA StartingLBA;
  EFI_LBA EndingLBA;
  uint64_t Attributes;
  CHAR16 PartitionName[36];
};
static_assert(sizeof(EFI_PARTITION_ENTRY) == 128);

// Also installed, with no interface, on the handle of such a partition.
inline constexpr EFI_GUID EFI_PART_TYPE_EFI_SYSTEM_PART_GUID = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"_guid;

inline constexpr uint32_t kCdSectorSize = 2048;

// The start of a volume descriptor of ISO 9660, with the fields of the two kinds that matter here.
struct [[gnu::packed]] CDROM_VOLUME_DESCRIPTOR {
  static constexpr uint32_t kFirstSector = 16;
  static constexpr uint8_t kBootRecord = 0, kTerminator = 0xFF;

  uint8_t Type;
  char Id[5];
  uint8_t Version;
  char BootSystemId[32];
  uint8_t Unused[32];
  uint32_t BootCatalogSector;
};
static_assert(sizeof(CDROM_VOLUME_DESCRIPTOR) == 75);

// Any 32 bytes of a boot catalog. The fields after Indicator are those of a boot entry.
struct ELTORITO_CATALOG_ENTRY {
  static constexpr uint8_t kValidation = 0x01, kBootable = 0x88;
  static constexpr uint8_t kMediaTypeMask = 0x0F;
  static constexpr uint32_t kVirtualSectorSize = 512;
  static constexpr uint16_t kValidationKey = 0xAA55;

  uint8_t Indicator;
  uint8_t MediaType;
  uint16_t LoadSegment;
  uint8_t SystemType;
  uint8_t Reserved1;
  uint16_t SectorCount;  // In virtual sectors.
  uint32_t Lba;          // In the disc's sectors.
  uint8_t Reserved2[18];
  uint16_t Key;  // Of the validation entry.
};
static_assert(sizeof(ELTORITO_CATALOG_ENTRY) == 32);
