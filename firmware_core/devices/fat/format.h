// The records of a FAT volume as they lie on the disk.
#pragma once

#include <array>

#include "uefi/types.h"

namespace lumvo::firmware_core::devices::fat {

using Cluster = uint32_t;
inline constexpr Cluster kNoCluster = 0;
inline constexpr Cluster kFirstCluster = 2;

inline constexpr uint32_t kSmallestSector = 512;

// Eight characters and three more, padded with blanks. A volume label is the same field, undivided.
using ShortName = std::array<char, 11>;
inline constexpr size_t kShortBaseLength = 8;

struct [[gnu::packed]] BootSector {
  uint8_t Jump[3];
  char OemName[8];
  uint16_t BytesPerSector;
  uint8_t SectorsPerCluster;
  uint16_t ReservedSectors;
  uint8_t TableCount;
  uint16_t RootEntries;
  uint16_t TotalSectors16;
  uint8_t Media;
  uint16_t TableSectors16;  // 0 on FAT32, where a Fat32Parameters follows this record.
  uint16_t SectorsPerTrack;
  uint16_t Heads;
  uint32_t HiddenSectors;
  uint32_t TotalSectors32;
};
static_assert(sizeof(BootSector) == 36);

struct Fat32Parameters {
  static constexpr uint16_t kNotMirrored = 0x80, kActiveTableMask = 0x0F;

  uint32_t TableSectors;
  uint16_t Flags;
  uint16_t Version;
  Cluster RootCluster;
  uint16_t InfoSector;
  uint16_t BackupBootSector;
  uint8_t Reserved[12];
};
static_assert(sizeof(Fat32Parameters) == 28);

// Follows the parameters.
struct [[gnu::packed]] VolumeIdentity {
  static constexpr uint8_t kSignature = 0x29;

  uint8_t Drive;
  uint8_t Reserved;
  uint8_t Signature;
  uint32_t SerialNumber;
  ShortName Label;
};
static_assert(sizeof(VolumeIdentity) == 18);

struct InfoSector {
  static constexpr uint32_t kLeadSignature = "RRaA"_signature, kSignature = "rrAa"_signature;

  uint32_t LeadSignature;
  uint8_t Reserved[480];
  uint32_t Signature;
  uint32_t FreeClusters;
  Cluster NextFree;
};
static_assert(sizeof(InfoSector) == 496);

struct [[gnu::packed]] Timestamp {
  uint16_t Time;
  uint16_t Date;

  bool operator==(const Timestamp&) const = default;
};

// The attributes that files have are the standard's EFI_FILE_ bits.
struct [[gnu::packed]] DirectoryEntry {
  static constexpr char kEndMark = 0x00, kFreeMark = '\xE5', kEscapedFreeMark = 0x05;  // In Name[0].
  static constexpr uint8_t kLabel = 0x08, kDirectory = 0x10, kLongName = 0x0F, kAttributeMask = 0x3F;
  static constexpr uint8_t kLowerCaseBase = 0x08, kLowerCaseExtension = 0x10;

  ShortName Name;
  uint8_t Attributes;
  uint8_t CaseFlags;
  uint8_t CreationHundredths;
  Timestamp Creation;
  uint16_t AccessDate;
  uint16_t ClusterHigh;
  Timestamp Modification;
  uint16_t ClusterLow;
  uint32_t Size;

  bool IsFree() const { return Name[0] == kEndMark || Name[0] == kFreeMark; }
  bool IsLongName() const { return !IsFree() && (Attributes & kAttributeMask) == kLongName; }
  bool IsLabel() const { return !IsFree() && !IsLongName() && (Attributes & kLabel) != 0; }
  bool IsFile() const { return !IsFree() && (Attributes & kLabel) == 0; }  // Directories too.
  bool IsDirectory() const { return (Attributes & kDirectory) != 0; }

  void SetFirstCluster(Cluster cluster) {
    ClusterHigh = static_cast<uint16_t>(cluster >> 16);
    ClusterLow = static_cast<uint16_t>(cluster);
  }
};
static_assert(sizeof(DirectoryEntry) == 32);

// Thirteen characters of a long name. The pieces stand in front of the file's entry, last piece first.
struct LongNameEntry {
  static constexpr uint8_t kLast = 0x40;  // In Ordinal.
  static constexpr size_t kCharacters = 13;

  uint8_t Ordinal;  // From 1.
  uint8_t Name1[10];
  uint8_t Attributes = DirectoryEntry::kLongName;
  uint8_t Type;
  uint8_t Checksum;  // Of the short name.
  uint8_t Name2[12];
  uint16_t ClusterLow;
  uint8_t Name3[4];
};
static_assert(sizeof(LongNameEntry) == sizeof(DirectoryEntry));

}  // namespace lumvo::firmware_core::devices::fat
