// The files of a firmware volume, and the sections that they are made of.
#pragma once

#include "uefi/types.h"

// Files that list, in a raw section, the files to dispatch before all others.
inline constexpr EFI_GUID PEI_APRIORI_FILE_NAME_GUID = "1B45CC0A-156A-428A-AF62-49864DA0E6E6"_guid;
inline constexpr EFI_GUID EFI_APRIORI_GUID = "FC510EE7-FFDC-11D4-BD41-0080C73C8881"_guid;

using EFI_FV_FILETYPE = uint8_t;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_ALL = 0x00;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_RAW = 0x01;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FREEFORM = 0x02;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_SECURITY_CORE = 0x03;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEI_CORE = 0x04;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DXE_CORE = 0x05;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_PEIM = 0x06;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_DRIVER = 0x07;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER = 0x08;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_APPLICATION = 0x09;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE = 0x0B;
inline constexpr EFI_FV_FILETYPE EFI_FV_FILETYPE_FFS_PAD = 0xF0;

// The attributes as a file's header holds them.
using EFI_FFS_FILE_ATTRIBUTES = uint8_t;
inline constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_LARGE_FILE = 0x01;
inline constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT_2 = 0x02;
inline constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_FIXED = 0x04;
inline constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_DATA_ALIGNMENT = 0x38;
inline constexpr EFI_FFS_FILE_ATTRIBUTES FFS_ATTRIB_CHECKSUM = 0x40;

// The attributes as services report them.
using EFI_FV_FILE_ATTRIBUTES = uint32_t;
inline constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_ALIGNMENT = 0x001F;
inline constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_FIXED = 0x0100;
inline constexpr EFI_FV_FILE_ATTRIBUTES EFI_FV_FILE_ATTRIB_MEMORY_MAPPED = 0x0200;

// The highest bit that is set, after undoing the volume's erase polarity, is the state.
using EFI_FFS_FILE_STATE = uint8_t;
inline constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_CONSTRUCTION = 0x01;
inline constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_VALID = 0x02;
inline constexpr EFI_FFS_FILE_STATE EFI_FILE_DATA_VALID = 0x04;
inline constexpr EFI_FFS_FILE_STATE EFI_FILE_MARKED_FOR_UPDATE = 0x08;
inline constexpr EFI_FFS_FILE_STATE EFI_FILE_DELETED = 0x10;
inline constexpr EFI_FFS_FILE_STATE EFI_FILE_HEADER_INVALID = 0x20;

// The file checksum of a file without FFS_ATTRIB_CHECKSUM.
inline constexpr uint8_t FFS_FIXED_CHECKSUM = 0xAA;

struct EFI_FFS_INTEGRITY_CHECK {
  uint8_t Header;
  uint8_t File;
};

struct EFI_FFS_FILE_HEADER {
  EFI_GUID Name;
  EFI_FFS_INTEGRITY_CHECK IntegrityCheck;
  EFI_FV_FILETYPE Type;
  EFI_FFS_FILE_ATTRIBUTES Attributes;
  uint32_t Size : 24;
  uint32_t State : 8;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER) == 0x18);

// The header of a file with FFS_ATTRIB_LARGE_FILE.
struct EFI_FFS_FILE_HEADER2 : EFI_FFS_FILE_HEADER {
  uint64_t ExtendedSize;
};
static_assert(sizeof(EFI_FFS_FILE_HEADER2) == 0x20);

using EFI_SECTION_TYPE = uint8_t;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_ALL = 0x00;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_COMPRESSION = 0x01;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_GUID_DEFINED = 0x02;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PE32 = 0x10;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_TE = 0x12;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_DXE_DEPEX = 0x13;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_VERSION = 0x14;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_USER_INTERFACE = 0x15;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_FIRMWARE_VOLUME_IMAGE = 0x17;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_RAW = 0x19;
inline constexpr EFI_SECTION_TYPE EFI_SECTION_PEI_DEPEX = 0x1B;

// The size that announces EFI_COMMON_SECTION_HEADER2.
inline constexpr uint32_t EFI_SECTION_SIZE_EXTENDED = 0xFFFFFF;

struct EFI_COMMON_SECTION_HEADER {
  uint32_t Size : 24;
  uint32_t Type : 8;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER) == 4);

struct EFI_COMMON_SECTION_HEADER2 : EFI_COMMON_SECTION_HEADER {
  uint32_t ExtendedSize;
};
static_assert(sizeof(EFI_COMMON_SECTION_HEADER2) == 8);

inline constexpr uint8_t EFI_NOT_COMPRESSED = 0;
inline constexpr uint8_t EFI_STANDARD_COMPRESSION = 1;

// What follows either common header in a compression section.
struct [[gnu::packed]] EFI_COMPRESSION_SECTION {
  uint32_t UncompressedLength;
  uint8_t CompressionType;
};
static_assert(sizeof(EFI_COMPRESSION_SECTION) == 5);

inline constexpr uint16_t EFI_GUIDED_SECTION_PROCESSING_REQUIRED = 0x01;
inline constexpr uint16_t EFI_GUIDED_SECTION_AUTH_STATUS_VALID = 0x02;

// What follows either common header in a GUID-defined section.
struct EFI_GUID_DEFINED_SECTION {
  EFI_GUID SectionDefinitionGuid;
  uint16_t DataOffset;  // From the start of the common header.
  uint16_t Attributes;
};
static_assert(sizeof(EFI_GUID_DEFINED_SECTION) == 20);

inline constexpr uint32_t EFI_AUTH_STATUS_PLATFORM_OVERRIDE = 0x01;
inline constexpr uint32_t EFI_AUTH_STATUS_IMAGE_SIGNED = 0x02;
inline constexpr uint32_t EFI_AUTH_STATUS_NOT_TESTED = 0x04;
inline constexpr uint32_t EFI_AUTH_STATUS_TEST_FAILED = 0x08;
