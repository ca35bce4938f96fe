// SMBIOS: the two entry points, and the records that the firmware itself writes or reads.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID SMBIOS_TABLE_GUID = "EB9D2D31-2D88-11D3-9A16-0090273FC14D"_guid;
inline constexpr EFI_GUID SMBIOS3_TABLE_GUID = "F2FD1544-9794-4A2C-992E-E5BBCF20E394"_guid;

struct [[gnu::packed]] SMBIOS_TABLE_ENTRY_POINT {
  char AnchorString[4] = {'_', 'S', 'M', '_'};
  uint8_t EntryPointStructureChecksum;
  uint8_t EntryPointLength;
  uint8_t MajorVersion;
  uint8_t MinorVersion;
  uint16_t MaxStructureSize;
  uint8_t EntryPointRevision;
  uint8_t FormattedArea[5];
  char IntermediateAnchorString[5] = {'_', 'D', 'M', 'I', '_'};
  uint8_t IntermediateChecksum;  // Over everything from the intermediate anchor on.
  uint16_t TableLength;
  uint32_t TableAddress;
  uint16_t NumberOfSmbiosStructures;
  uint8_t SmbiosBcdRevision;
};
static_assert(sizeof(SMBIOS_TABLE_ENTRY_POINT) == 31);

struct [[gnu::packed]] SMBIOS_TABLE_3_0_ENTRY_POINT {
  char AnchorString[5] = {'_', 'S', 'M', '3', '_'};
  uint8_t EntryPointStructureChecksum;
  uint8_t EntryPointLength;
  uint8_t MajorVersion;
  uint8_t MinorVersion;
  uint8_t DocRev;
  uint8_t EntryPointRevision;
  uint8_t Reserved;
  uint32_t TableMaximumSize;
  uint64_t TableAddress;
};
static_assert(sizeof(SMBIOS_TABLE_3_0_ENTRY_POINT) == 24);

// Begins every record. After Length bytes come its terminated strings, numbered from 1, and one more zero; a record
// without strings ends in two zeros.
struct [[gnu::packed]] SMBIOS_STRUCTURE {
  uint8_t Type;
  uint8_t Length;
  uint16_t Handle;
};
static_assert(sizeof(SMBIOS_STRUCTURE) == 4);

inline constexpr uint8_t SMBIOS_TYPE_BIOS_INFORMATION = 0;
inline constexpr uint8_t SMBIOS_TYPE_SYSTEM_INFORMATION = 1;
inline constexpr uint8_t SMBIOS_TYPE_PROCESSOR_INFORMATION = 4;
inline constexpr uint8_t SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS = 19;
inline constexpr uint8_t SMBIOS_TYPE_END_OF_TABLE = 127;

using SMBIOS_TABLE_STRING = uint8_t;  // A string's number; 0 is none.

struct [[gnu::packed]] SMBIOS_TABLE_TYPE0 {
  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Vendor;
  SMBIOS_TABLE_STRING BiosVersion;
  uint16_t BiosSegment;
  SMBIOS_TABLE_STRING BiosReleaseDate;
  uint8_t BiosSize;  // In units of 64 KiB, less one.
  uint64_t BiosCharacteristics;
  uint8_t BiosCharacteristicsExtensionBytes[2];
  uint8_t SystemBiosMajorRelease;
  uint8_t SystemBiosMinorRelease;
  uint8_t EmbeddedControllerFirmwareMajorRelease;
  uint8_t EmbeddedControllerFirmwareMinorRelease;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE0) == 24);

// This and the next are the fields that every version has.
struct [[gnu::packed]] SMBIOS_TABLE_TYPE1 {
  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Manufacturer;
  SMBIOS_TABLE_STRING ProductName;
  SMBIOS_TABLE_STRING Version;
  SMBIOS_TABLE_STRING SerialNumber;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE1) == 8);

struct [[gnu::packed]] SMBIOS_TABLE_TYPE4 {
  static constexpr uint8_t kSocketPopulated = 0x40;  // In Status.

  SMBIOS_STRUCTURE Hdr;
  SMBIOS_TABLE_STRING Socket;
  uint8_t ProcessorType;
  uint8_t ProcessorFamily;
  SMBIOS_TABLE_STRING ProcessorManufacturer;
  uint64_t ProcessorId;
  SMBIOS_TABLE_STRING ProcessorVersion;
  uint8_t Voltage;
  uint16_t ExternalClock;  // This and the speeds are in MHz.
  uint16_t MaxSpeed;
  uint16_t CurrentSpeed;
  uint8_t Status;
  uint8_t ProcessorUpgrade;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE4) == 26);

struct [[gnu::packed]] SMBIOS_TABLE_TYPE19 {
  static constexpr uint32_t kUseExtendedAddresses = 0xFFFFFFFF;  // In StartingAddress.

  SMBIOS_STRUCTURE Hdr;
  uint32_t StartingAddress;  // These two are in KiB.
  uint32_t EndingAddress;
  uint16_t MemoryArrayHandle;
  uint8_t PartitionWidth;
  uint64_t ExtendedStartingAddress;  // These two are in bytes, and are there from version 2.7.
  uint64_t ExtendedEndingAddress;
};
static_assert(sizeof(SMBIOS_TABLE_TYPE19) == 31);
