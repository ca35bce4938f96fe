// File systems, their open files, and the records that GetInfo and SetInfo exchange.
#pragma once

#include "uefi/types.h"

inline constexpr uint64_t EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION = 0x00010000;
inline constexpr uint64_t EFI_FILE_PROTOCOL_REVISION = 0x00010000;
inline constexpr uint64_t EFI_FILE_PROTOCOL_REVISION2 = 0x00020000;

inline constexpr uint64_t EFI_FILE_MODE_READ = 0x01;
inline constexpr uint64_t EFI_FILE_MODE_WRITE = 0x02;
inline constexpr uint64_t EFI_FILE_MODE_CREATE = 0x8000000000000000;

inline constexpr uint64_t EFI_FILE_READ_ONLY = 0x01;
inline constexpr uint64_t EFI_FILE_HIDDEN = 0x02;
inline constexpr uint64_t EFI_FILE_SYSTEM = 0x04;
inline constexpr uint64_t EFI_FILE_RESERVED = 0x08;
inline constexpr uint64_t EFI_FILE_DIRECTORY = 0x10;
inline constexpr uint64_t EFI_FILE_ARCHIVE = 0x20;
inline constexpr uint64_t EFI_FILE_VALID_ATTR = 0x37;

// For SetPosition.
inline constexpr uint64_t kEndOfFilePosition = 0xFFFFFFFFFFFFFFFF;

struct EFI_FILE_IO_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  size_t BufferSize;
  void* Buffer;
};
static_assert(sizeof(EFI_FILE_IO_TOKEN) == 32);

struct EFI_FILE_PROTOCOL {
  uint64_t Revision;
  EFI_STATUS (*Open)(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** opened, const CHAR16* name, uint64_t mode,
                     uint64_t attributes);
  EFI_STATUS (*Close)(EFI_FILE_PROTOCOL* self);
  EFI_STATUS (*Delete)(EFI_FILE_PROTOCOL* self);
  EFI_STATUS (*Read)(EFI_FILE_PROTOCOL* self, size_t* size, void* buffer);
  EFI_STATUS (*Write)(EFI_FILE_PROTOCOL* self, size_t* size, const void* buffer);
  EFI_STATUS (*GetPosition)(EFI_FILE_PROTOCOL* self, uint64_t* position);
  EFI_STATUS (*SetPosition)(EFI_FILE_PROTOCOL* self, uint64_t position);
  EFI_STATUS (*GetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, size_t* size, void* buffer);
  EFI_STATUS (*SetInfo)(EFI_FILE_PROTOCOL* self, const EFI_GUID* type, size_t size, const void* buffer);
  EFI_STATUS (*Flush)(EFI_FILE_PROTOCOL* self);
  // From revision 2.
  EFI_STATUS (*OpenEx)(EFI_FILE_PROTOCOL* self, EFI_FILE_PROTOCOL** opened, const CHAR16* name, uint64_t mode,
                       uint64_t attributes, EFI_FILE_IO_TOKEN* token) = nullptr;
  EFI_STATUS (*ReadEx)(EFI_FILE_PROTOCOL* self, EFI_FILE_IO_TOKEN* token) = nullptr;
  EFI_STATUS (*WriteEx)(EFI_FILE_PROTOCOL* self, EFI_FILE_IO_TOKEN* token) = nullptr;
  EFI_STATUS (*FlushEx)(EFI_FILE_PROTOCOL* self, EFI_FILE_IO_TOKEN* token) = nullptr;
};
static_assert(sizeof(EFI_FILE_PROTOCOL) == 120);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  static constexpr EFI_GUID kGuid = "964E5B22-6459-11D2-8E39-00A0C969723B"_guid;

  uint64_t Revision;
  EFI_STATUS (*OpenVolume)(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root);
};
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16);

// The terminated file name follows.
struct EFI_FILE_INFO {
  static constexpr EFI_GUID kGuid = "09576E92-6D3F-11D2-8E39-00A0C969723B"_guid;

  uint64_t Size;  // Of this record with its name.
  uint64_t FileSize;
  uint64_t PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  uint64_t Attribute;
};
static_assert(sizeof(EFI_FILE_INFO) == 80);

// The terminated volume label follows; packed so that it starts at sizeof.
struct [[gnu::packed]] EFI_FILE_SYSTEM_INFO {
  static constexpr EFI_GUID kGuid = "09576E93-6D3F-11D2-8E39-00A0C969723B"_guid;

  uint64_t Size;  // Of this record with its label.
  BOOLEAN ReadOnly;
  uint8_t Padding[7];
  uint64_t VolumeSize;
  uint64_t FreeSpace;
  uint32_t BlockSize;
};
static_assert(sizeof(EFI_FILE_SYSTEM_INFO) == 36);

// This record is the terminated volume label alone.
struct EFI_FILE_SYSTEM_VOLUME_LABEL {
  static constexpr EFI_GUID kGuid = "DB47D7D3-FE81-11D3-9A35-0090273FC14D"_guid;
};

inline constexpr CHAR16 EFI_REMOVABLE_MEDIA_FILE_NAME[] = u"\\EFI\\BOOT\\BOOTX64.EFI";
