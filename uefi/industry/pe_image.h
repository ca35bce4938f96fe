// The records of PE/COFF images and of their terse (TE) form.
#pragma once

#include "uefi/types.h"

inline constexpr uint16_t EFI_IMAGE_DOS_SIGNATURE = "MZ"_signature;
inline constexpr uint32_t EFI_IMAGE_NT_SIGNATURE = "PE\0\0"_signature;
inline constexpr uint16_t EFI_TE_IMAGE_HEADER_SIGNATURE = "VZ"_signature;

inline constexpr uint16_t EFI_IMAGE_MACHINE_IA32 = 0x014C;
inline constexpr uint16_t EFI_IMAGE_MACHINE_ARMTHUMB_MIXED = 0x01C2;
inline constexpr uint16_t EFI_IMAGE_MACHINE_IA64 = 0x0200;
inline constexpr uint16_t EFI_IMAGE_MACHINE_EBC = 0x0EBC;
inline constexpr uint16_t EFI_IMAGE_MACHINE_X64 = 0x8664;
inline constexpr uint16_t EFI_IMAGE_MACHINE_AARCH64 = 0xAA64;

inline constexpr uint16_t EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
inline constexpr uint16_t EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;
inline constexpr uint16_t EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER = 12;

struct EFI_IMAGE_DOS_HEADER {
  uint16_t e_magic;
  uint8_t Unused[58];
  uint32_t e_lfanew;  // Where the PE signature is.
};
static_assert(sizeof(EFI_IMAGE_DOS_HEADER) == 0x40);

inline constexpr uint16_t EFI_IMAGE_FILE_RELOCS_STRIPPED = 0x0001;

// Follows the PE signature; the optional header comes next, then the section headers.
struct EFI_IMAGE_FILE_HEADER {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};
static_assert(sizeof(EFI_IMAGE_FILE_HEADER) == 0x14);

struct EFI_IMAGE_DATA_DIRECTORY {
  uint32_t VirtualAddress;
  uint32_t Size;
};

inline constexpr size_t EFI_IMAGE_DIRECTORY_ENTRY_RESOURCE = 2;
inline constexpr size_t EFI_IMAGE_DIRECTORY_ENTRY_SECURITY = 4;  // Its address is an offset in the file.
inline constexpr size_t EFI_IMAGE_DIRECTORY_ENTRY_BASERELOC = 5;
inline constexpr size_t EFI_IMAGE_DIRECTORY_ENTRY_DEBUG = 6;
inline constexpr size_t EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES = 16;

inline constexpr uint16_t EFI_IMAGE_NT_OPTIONAL_HDR32_MAGIC = 0x010B;
inline constexpr uint16_t EFI_IMAGE_NT_OPTIONAL_HDR64_MAGIC = 0x020B;

// NumberOfRvaAndSizes data directories follow either optional header.
struct EFI_IMAGE_OPTIONAL_HEADER32 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint32_t BaseOfData;
  uint32_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t Versions[6];
  uint32_t Reserved;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint32_t StackAndHeapSizes[4];
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
};
static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER32) == 0x60);

struct EFI_IMAGE_OPTIONAL_HEADER64 {
  uint16_t Magic;
  uint8_t MajorLinkerVersion;
  uint8_t MinorLinkerVersion;
  uint32_t SizeOfCode;
  uint32_t SizeOfInitializedData;
  uint32_t SizeOfUninitializedData;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint64_t ImageBase;
  uint32_t SectionAlignment;
  uint32_t FileAlignment;
  uint16_t Versions[6];
  uint32_t Reserved;
  uint32_t SizeOfImage;
  uint32_t SizeOfHeaders;
  uint32_t CheckSum;
  uint16_t Subsystem;
  uint16_t DllCharacteristics;
  uint64_t StackAndHeapSizes[4];
  uint32_t LoaderFlags;
  uint32_t NumberOfRvaAndSizes;
};
static_assert(sizeof(EFI_IMAGE_OPTIONAL_HEADER64) == 0x70);

// Stands in place of the first StrippedSize bytes of a PE image, whose section headers follow it.
struct EFI_TE_IMAGE_HEADER {
  uint16_t Signature;
  uint16_t Machine;
  uint8_t NumberOfSections;
  uint8_t Subsystem;
  uint16_t StrippedSize;
  uint32_t AddressOfEntryPoint;
  uint32_t BaseOfCode;
  uint64_t ImageBase;
  EFI_IMAGE_DATA_DIRECTORY DataDirectory[2];
};
static_assert(sizeof(EFI_TE_IMAGE_HEADER) == 0x28);

inline constexpr size_t EFI_TE_IMAGE_DIRECTORY_ENTRY_BASERELOC = 0;
inline constexpr size_t EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG = 1;

inline constexpr uint32_t EFI_IMAGE_SCN_MEM_EXECUTE = 0x20000000;
inline constexpr uint32_t EFI_IMAGE_SCN_MEM_WRITE = 0x80000000;

struct EFI_IMAGE_SECTION_HEADER {
  char Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};
static_assert(sizeof(EFI_IMAGE_SECTION_HEADER) == 0x28);

// One page's relocations: 16-bit entries follow, each a type in its top four bits and an offset in the others.
struct EFI_IMAGE_BASE_RELOCATION {
  uint32_t VirtualAddress;
  uint32_t SizeOfBlock;
};

inline constexpr uint16_t EFI_IMAGE_REL_BASED_ABSOLUTE = 0;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_HIGH = 1;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_LOW = 2;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_HIGHLOW = 3;
inline constexpr uint16_t EFI_IMAGE_REL_BASED_DIR64 = 10;

inline constexpr uint32_t EFI_IMAGE_DEBUG_TYPE_CODEVIEW = 2;
inline constexpr uint32_t EFI_IMAGE_DEBUG_TYPE_EX_DLLCHARACTERISTICS = 20;

struct EFI_IMAGE_DEBUG_DIRECTORY_ENTRY {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint32_t Type;
  uint32_t SizeOfData;
  uint32_t RVA;
  uint32_t FileOffset;
};
static_assert(sizeof(EFI_IMAGE_DEBUG_DIRECTORY_ENTRY) == 0x1C);

// Its entries follow, the named ones first.
struct EFI_IMAGE_RESOURCE_DIRECTORY {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint16_t NumberOfNamedEntries;
  uint16_t NumberOfIdEntries;
};
static_assert(sizeof(EFI_IMAGE_RESOURCE_DIRECTORY) == 16);

// Offsets count from the root directory. A name is a 16-bit length and that many UCS-2 characters.
struct EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY {
  uint32_t NameOffset : 31;
  uint32_t NameIsString : 1;
  uint32_t OffsetToData : 31;
  uint32_t DataIsDirectory : 1;
};
static_assert(sizeof(EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY) == 8);

struct EFI_IMAGE_RESOURCE_DATA_ENTRY {
  uint32_t OffsetToData;  // From the start of the image.
  uint32_t Size;
  uint32_t CodePage;
  uint32_t Reserved;
};
static_assert(sizeof(EFI_IMAGE_RESOURCE_DATA_ENTRY) == 16);
