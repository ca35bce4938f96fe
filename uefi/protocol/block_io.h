// Block I/O: a device that is read and written in whole blocks.
#pragma once

#include "uefi/types.h"

inline constexpr uint64_t EFI_BLOCK_IO_PROTOCOL_REVISION = 0x00010000;
inline constexpr uint64_t EFI_BLOCK_IO_PROTOCOL_REVISION2 = 0x00020001;
inline constexpr uint64_t EFI_BLOCK_IO_PROTOCOL_REVISION3 = 0x0002001F;

struct EFI_BLOCK_IO_MEDIA {
  uint32_t MediaId;
  BOOLEAN RemovableMedia;
  BOOLEAN MediaPresent;
  BOOLEAN LogicalPartition;
  BOOLEAN ReadOnly;
  BOOLEAN WriteCaching;
  uint32_t BlockSize;
  uint32_t IoAlign;
  EFI_LBA LastBlock;
  EFI_LBA LowestAlignedLba;                   // From revision 2.
  uint32_t LogicalBlocksPerPhysicalBlock;     // From revision 2.
  uint32_t OptimalTransferLengthGranularity;  // From revision 3.
};
static_assert(sizeof(EFI_BLOCK_IO_MEDIA) == 48);

struct EFI_BLOCK_IO_PROTOCOL {
  static constexpr EFI_GUID kGuid = "964E5B21-6459-11D2-8E39-00A0C969723B"_guid;

  uint64_t Revision;
  EFI_BLOCK_IO_MEDIA* Media;
  EFI_STATUS (*Reset)(EFI_BLOCK_IO_PROTOCOL* self, BOOLEAN extended_verification);
  EFI_STATUS (*ReadBlocks)(EFI_BLOCK_IO_PROTOCOL* self, uint32_t media_id, EFI_LBA lba, size_t size, void* buffer);
  EFI_STATUS (*WriteBlocks)(EFI_BLOCK_IO_PROTOCOL* self, uint32_t media_id, EFI_LBA lba, size_t size,
                            const void* buffer);
  EFI_STATUS (*FlushBlocks)(EFI_BLOCK_IO_PROTOCOL* self);
};
static_assert(sizeof(EFI_BLOCK_IO_PROTOCOL) == 48);

// The same with a token, for a transfer that may end later; it is signalled with the transfer's status.
struct EFI_BLOCK_IO2_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS TransactionStatus;
};

struct EFI_BLOCK_IO2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "A77B2472-E282-4E9F-A245-C2C0E27BBCC1"_guid;

  EFI_BLOCK_IO_MEDIA* Media;
  EFI_STATUS (*Reset)(EFI_BLOCK_IO2_PROTOCOL* self, BOOLEAN extended_verification);
  EFI_STATUS (*ReadBlocksEx)(EFI_BLOCK_IO2_PROTOCOL* self, uint32_t media_id, EFI_LBA lba, EFI_BLOCK_IO2_TOKEN* token,
                             size_t size, void* buffer);
  EFI_STATUS (*WriteBlocksEx)(EFI_BLOCK_IO2_PROTOCOL* self, uint32_t media_id, EFI_LBA lba, EFI_BLOCK_IO2_TOKEN* token,
                              size_t size, const void* buffer);
  EFI_STATUS (*FlushBlocksEx)(EFI_BLOCK_IO2_PROTOCOL* self, EFI_BLOCK_IO2_TOKEN* token);
};
static_assert(sizeof(EFI_BLOCK_IO2_PROTOCOL) == 40);
