// Hand-off blocks: the list in which the PEI phase describes the machine to the DXE phase. Each kind of block names its
// own type as kType.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/pi/boot_mode.h"
#include "uefi/types.h"

// The configuration table under which the DXE phase publishes the list.
inline constexpr EFI_GUID EFI_HOB_LIST_GUID = "7739F24C-93D7-11D4-9A3A-0090273FC14D"_guid;

// HobType holds one of these values and decides which structure a block is read as. A reader
// starts at the handoff block, compares HobType with the kType it wants, and steps on by HobLength
// until it meets EFI_HOB_TYPE_END_OF_HOB_LIST.
inline constexpr uint16_t EFI_HOB_TYPE_HANDOFF = 0x0001;
inline constexpr uint16_t EFI_HOB_TYPE_MEMORY_ALLOCATION = 0x0002;
inline constexpr uint16_t EFI_HOB_TYPE_RESOURCE_DESCRIPTOR = 0x0003;
inline constexpr uint16_t EFI_HOB_TYPE_GUID_EXTENSION = 0x0004;
inline constexpr uint16_t EFI_HOB_TYPE_FV = 0x0005;
inline constexpr uint16_t EFI_HOB_TYPE_CPU = 0x0006;
inline constexpr uint16_t EFI_HOB_TYPE_MEMORY_POOL = 0x0007;
inline constexpr uint16_t EFI_HOB_TYPE_FV2 = 0x0009;
inline constexpr uint16_t EFI_HOB_TYPE_FV3 = 0x000C;
// A block with this type is passed over, but its HobLength still counts. A block can thus be
// dropped without moving those after it.
inline constexpr uint16_t EFI_HOB_TYPE_UNUSED = 0xFFFE;
inline constexpr uint16_t EFI_HOB_TYPE_END_OF_HOB_LIST = 0xFFFF;

struct EFI_HOB_GENERIC_HEADER {
  uint16_t HobType;
  // Being 16 bits wide and a multiple of 8, it limits a block to 65528 bytes. A zero here would
  // keep a walk on the same block for ever.
  uint16_t HobLength;  // With this header; a multiple of 8.
  uint32_t Reserved;
};
static_assert(sizeof(EFI_HOB_GENERIC_HEADER) == 8);

inline constexpr uint32_t EFI_HOB_HANDOFF_TABLE_VERSION = 9;

// The first block of every list (the "PHIT").
struct EFI_HOB_HANDOFF_INFO_TABLE {
  static constexpr uint16_t kType = EFI_HOB_TYPE_HANDOFF;

  EFI_HOB_GENERIC_HEADER Header;
  uint32_t Version;
  EFI_BOOT_MODE BootMode;
  // This and the four addresses after it are absolute. Copying the list elsewhere leaves them
  // pointing into the old place until they are rewritten.
  EFI_PHYSICAL_ADDRESS EfiMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryTop;
  EFI_PHYSICAL_ADDRESS EfiFreeMemoryBottom;
  EFI_PHYSICAL_ADDRESS EfiEndOfHobList;
};
static_assert(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) == 0x38);

// These GUIDs go into the Name of an allocation and say what the memory is used for. The stack's
// block keeps the plain layout; the module's has further fields after it.
inline constexpr EFI_GUID EFI_HOB_MEMORY_ALLOC_STACK_GUID = "4ED4BF27-4092-42E9-807D-527B1D00C9BD"_guid;
inline constexpr EFI_GUID EFI_HOB_MEMORY_ALLOC_MODULE_GUID = "F8E21975-0899-4F58-A4BE-5525A9C6D77A"_guid;

struct EFI_HOB_MEMORY_ALLOCATION_HEADER {
  EFI_GUID Name;
  EFI_PHYSICAL_ADDRESS MemoryBaseAddress;
  uint64_t MemoryLength;
  EFI_MEMORY_TYPE MemoryType;
  uint8_t Reserved[4];
};

struct EFI_HOB_MEMORY_ALLOCATION {
  static constexpr uint16_t kType = EFI_HOB_TYPE_MEMORY_ALLOCATION;

  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER AllocDescriptor;
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION) == 0x30);

// The longer form of an allocation that is named EFI_HOB_MEMORY_ALLOC_MODULE_GUID: where the DXE core was loaded.
struct EFI_HOB_MEMORY_ALLOCATION_MODULE {
  // The same value as in EFI_HOB_MEMORY_ALLOCATION, so a search by kType finds plain allocations
  // too. Compare the Name in the allocation header before reading ModuleName or EntryPoint, which
  // lie beyond the end of a plain block.
  static constexpr uint16_t kType = EFI_HOB_TYPE_MEMORY_ALLOCATION;

  EFI_HOB_GENERIC_HEADER Header;
  EFI_HOB_MEMORY_ALLOCATION_HEADER MemoryAllocationHeader;
  EFI_GUID ModuleName;
  EFI_PHYSICAL_ADDRESS EntryPoint;
};
static_assert(sizeof(EFI_HOB_MEMORY_ALLOCATION_MODULE) == 0x48);

using EFI_RESOURCE_TYPE = uint32_t;
// The values are alternatives, not bits: a range has exactly one type, and its further properties
// go into ResourceAttribute.
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_SYSTEM_MEMORY = 0;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_MAPPED_IO = 1;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_IO = 2;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_FIRMWARE_DEVICE = 3;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_MAPPED_IO_PORT = 4;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_RESERVED = 5;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_IO_RESERVED = 6;
inline constexpr EFI_RESOURCE_TYPE EFI_RESOURCE_MEMORY_UNACCEPTED = 7;

using EFI_RESOURCE_ATTRIBUTE_TYPE = uint32_t;
// These are bits to be combined. The cacheability bits say what the range supports, not how it is
// mapped now. Memory that is present, initialized and tested and supports all four modes has
// 0x0007 + 0x3C00 = 0x3C07.
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_PRESENT = 0x0001;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_INITIALIZED = 0x0002;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_TESTED = 0x0004;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE = 0x0400;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_COMBINEABLE = 0x0800;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_THROUGH_CACHEABLE = 0x1000;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE = 0x2000;

struct EFI_HOB_RESOURCE_DESCRIPTOR {
  static constexpr uint16_t kType = EFI_HOB_TYPE_RESOURCE_DESCRIPTOR;

  EFI_HOB_GENERIC_HEADER Header;
  EFI_GUID Owner;
  EFI_RESOURCE_TYPE ResourceType;
  EFI_RESOURCE_ATTRIBUTE_TYPE ResourceAttribute;
  EFI_PHYSICAL_ADDRESS PhysicalStart;
  uint64_t ResourceLength;
};
static_assert(sizeof(EFI_HOB_RESOURCE_DESCRIPTOR) == 0x30);

// The data that the name stands for follows.
struct EFI_HOB_GUID_TYPE {
  static constexpr uint16_t kType = EFI_HOB_TYPE_GUID_EXTENSION;

  EFI_HOB_GENERIC_HEADER Header;
  // The data has no length of its own, only what HobLength leaves after these 24 bytes. With 5
  // bytes of data the block is rounded up from 29 to 32, so a reader computes 8 and must expect up
  // to 7 bytes of padding.
  EFI_GUID Name;
};
static_assert(sizeof(EFI_HOB_GUID_TYPE) == 0x18);

struct EFI_HOB_FIRMWARE_VOLUME {
  static constexpr uint16_t kType = EFI_HOB_TYPE_FV;

  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  uint64_t Length;
};
static_assert(sizeof(EFI_HOB_FIRMWARE_VOLUME) == 0x18);

// A volume that was taken out of a file of another volume.
struct EFI_HOB_FIRMWARE_VOLUME2 {
  static constexpr uint16_t kType = EFI_HOB_TYPE_FV2;

  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  uint64_t Length;
  // The volume's own name, while FileName is that of the file which held it.
  EFI_GUID FvName;
  EFI_GUID FileName;
};
static_assert(sizeof(EFI_HOB_FIRMWARE_VOLUME2) == 0x38);

struct EFI_HOB_FIRMWARE_VOLUME3 {
  static constexpr uint16_t kType = EFI_HOB_TYPE_FV3;

  EFI_HOB_GENERIC_HEADER Header;
  EFI_PHYSICAL_ADDRESS BaseAddress;
  uint64_t Length;
  // A combination of the EFI_AUTH_STATUS bits: 0x02 is signed with no failure, 0x0A is signed but
  // failed its test.
  uint32_t AuthenticationStatus;
  // FvName and FileName mean something only if this is true.
  BOOLEAN ExtractedFv;
  EFI_GUID FvName;
  EFI_GUID FileName;
};
static_assert(sizeof(EFI_HOB_FIRMWARE_VOLUME3) == 0x40);

struct EFI_HOB_CPU {
  static constexpr uint16_t kType = EFI_HOB_TYPE_CPU;

  EFI_HOB_GENERIC_HEADER Header;
  // A value of 36 stands for 2^36 bytes, or 64 GiB. SizeOfIoSpace counts the same way, so 16 gives
  // 65536 ports.
  uint8_t SizeOfMemorySpace;  // In address bits.
  uint8_t SizeOfIoSpace;
  uint8_t Reserved[6];
};
static_assert(sizeof(EFI_HOB_CPU) == 0x10);

// The allocated bytes follow.
struct EFI_HOB_MEMORY_POOL {
  static constexpr uint16_t kType = EFI_HOB_TYPE_MEMORY_POOL;

  // HobLength covers the header and the bytes after it, so one pool block can hold at most 65520
  // bytes.
  EFI_HOB_GENERIC_HEADER Header;
};
static_assert(sizeof(EFI_HOB_MEMORY_POOL) == 8);
