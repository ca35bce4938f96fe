// ACPI: the tables that tie the others together, and the resource descriptors that the PCI protocols borrow.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID ACPI_10_TABLE_GUID = "EB9D2D30-2D88-11D3-9A16-0090273FC14D"_guid;
inline constexpr EFI_GUID EFI_ACPI_20_TABLE_GUID = "8868E871-E4F1-11D3-BC22-0080C73C8881"_guid;

struct [[gnu::packed]] EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER {
  static constexpr uint64_t kSignature = "RSD PTR "_signature;
  static constexpr uint8_t kExtendedRevision = 2;

  uint64_t Signature;
  uint8_t Checksum;  // Over everything before Length.
  char OemId[6];
  uint8_t Revision;
  uint32_t RsdtAddress;
  uint32_t Length;  // This and the rest are there from kExtendedRevision.
  uint64_t XsdtAddress;
  uint8_t ExtendedChecksum;
  uint8_t Reserved[3];
};
static_assert(sizeof(EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER) == 36);

// Begins every table but the FACS. In the RSDT 32-bit table addresses follow, and in the XSDT 64-bit ones.
struct [[gnu::packed]] EFI_ACPI_DESCRIPTION_HEADER {
  uint32_t Signature;
  uint32_t Length;
  uint8_t Revision;
  uint8_t Checksum;
  char OemId[6];
  uint64_t OemTableId;
  uint32_t OemRevision;
  uint32_t CreatorId;
  uint32_t CreatorRevision;
};
static_assert(sizeof(EFI_ACPI_DESCRIPTION_HEADER) == 36);

inline constexpr uint32_t kRsdtSignature = "RSDT"_signature;
inline constexpr uint32_t kXsdtSignature = "XSDT"_signature;
inline constexpr uint32_t kDsdtSignature = "DSDT"_signature;

// As far as its pointers go. A table of revision 1 ends before the extended ones.
struct [[gnu::packed]] EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE {
  static constexpr uint32_t kSignature = "FACP"_signature;

  EFI_ACPI_DESCRIPTION_HEADER Header;
  uint32_t FirmwareCtrl;
  uint32_t Dsdt;
  uint8_t FixedHardware[88];
  uint64_t XFirmwareCtrl;
  uint64_t XDsdt;
};
static_assert(sizeof(EFI_ACPI_FIXED_ACPI_DESCRIPTION_TABLE) == 148);

struct EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE {
  static constexpr uint32_t kSignature = "FACS"_signature;
  static constexpr uint8_t kVersionWith64BitWake = 2;
  static constexpr uint32_t k64BitWakeSupported = 1 << 1;  // In Flags.
  static constexpr uint32_t k64BitWake = 1 << 0;           // In OspmFlags.

  uint32_t Signature;
  uint32_t Length;
  uint32_t HardwareSignature;
  uint32_t FirmwareWakingVector;
  uint32_t GlobalLock;
  uint32_t Flags;
  uint64_t XFirmwareWakingVector;
  uint8_t Version;
  uint8_t Reserved0[3];
  uint32_t OspmFlags;
  uint8_t Reserved1[24];
};
static_assert(sizeof(EFI_ACPI_FIRMWARE_ACPI_CONTROL_STRUCTURE) == 64);

inline constexpr uint8_t ACPI_ADDRESS_SPACE_DESCRIPTOR = 0x8A;
inline constexpr uint8_t ACPI_END_TAG_DESCRIPTOR = 0x79;

inline constexpr uint8_t ACPI_ADDRESS_SPACE_TYPE_MEM = 0;
inline constexpr uint8_t ACPI_ADDRESS_SPACE_TYPE_IO = 1;
inline constexpr uint8_t ACPI_ADDRESS_SPACE_TYPE_BUS = 2;

// The QWORD address space descriptor.
struct [[gnu::packed]] EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR {
  static constexpr uint8_t kPrefetchable = 0x06;  // In SpecificFlag, for memory.

  uint8_t Desc = ACPI_ADDRESS_SPACE_DESCRIPTOR;
  uint16_t Len = 43;  // Of what follows.
  uint8_t ResType;
  uint8_t GenFlag;
  uint8_t SpecificFlag;
  uint64_t AddrSpaceGranularity;  // For memory, 32 or 64: the width of its addresses.
  uint64_t AddrRangeMin;
  uint64_t AddrRangeMax;
  uint64_t AddrTranslationOffset;
  uint64_t AddrLen;
};
static_assert(sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) == 46);

struct EFI_ACPI_END_TAG_DESCRIPTOR {
  uint8_t Desc = ACPI_END_TAG_DESCRIPTOR;
  uint8_t Checksum = 0;
};
static_assert(sizeof(EFI_ACPI_END_TAG_DESCRIPTOR) == 2);

// The NVDIMM firmware interface table: the header, four reserved bytes, then structures of any type.
struct [[gnu::packed]] EFI_ACPI_NVDIMM_FIRMWARE_INTERFACE_TABLE {
  static constexpr uint32_t kSignature = "NFIT"_signature;

  EFI_ACPI_DESCRIPTION_HEADER Header;
  uint32_t Reserved;
};
static_assert(sizeof(EFI_ACPI_NVDIMM_FIRMWARE_INTERFACE_TABLE) == 40);

// A range of the system's physical addresses that a memory type GUID describes.
struct [[gnu::packed]] EFI_ACPI_NFIT_SYSTEM_PHYSICAL_ADDRESS_RANGE_STRUCTURE {
  static constexpr uint16_t kType = 0;

  uint16_t Type;
  uint16_t Length;
  uint16_t SPARangeStructureIndex;
  uint16_t Flags;
  uint32_t Reserved;
  uint32_t ProximityDomain;
  EFI_GUID AddressRangeTypeGUID;
  uint64_t SystemPhysicalAddressRangeBase;
  uint64_t SystemPhysicalAddressRangeLength;
  uint64_t AddressRangeMemoryMappingAttribute;
};
static_assert(sizeof(EFI_ACPI_NFIT_SYSTEM_PHYSICAL_ADDRESS_RANGE_STRUCTURE) == 56);
