// Firmware Volume 2: the files and sections of a firmware volume.
#pragma once

#include "uefi/pi/firmware_file.h"

using EFI_FV_ATTRIBUTES = uint64_t;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_READ_ENABLE_CAP = 0x002;
inline constexpr EFI_FV_ATTRIBUTES EFI_FV2_READ_STATUS = 0x004;

struct EFI_FIRMWARE_VOLUME2_PROTOCOL {
  static constexpr EFI_GUID kGuid = "220E73B6-6BDB-4413-8405-B974B108619A"_guid;

  EFI_STATUS (*GetVolumeAttributes)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, EFI_FV_ATTRIBUTES* attributes);
  EFI_STATUS (*SetVolumeAttributes)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, EFI_FV_ATTRIBUTES* attributes);
  // Both allocate the buffer when *buffer is null. ReadFile without a buffer only describes the file.
  EFI_STATUS (*ReadFile)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name, void** buffer, size_t* size,
                         EFI_FV_FILETYPE* type, EFI_FV_FILE_ATTRIBUTES* attributes, uint32_t* authentication_status);
  EFI_STATUS (*ReadSection)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* name, EFI_SECTION_TYPE type,
                            size_t instance, void** buffer, size_t* size, uint32_t* authentication_status);
  EFI_STATUS (*WriteFile)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, uint32_t count, uint32_t policy, const void* files);
  // The key is KeySize bytes, all zero for the first file.
  EFI_STATUS (*GetNextFile)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, void* key, EFI_FV_FILETYPE* type, EFI_GUID* name,
                            EFI_FV_FILE_ATTRIBUTES* attributes, size_t* size);
  uint32_t KeySize;
  EFI_HANDLE ParentHandle;
  EFI_STATUS (*GetInfo)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* type, size_t* size, void* buffer);
  EFI_STATUS (*SetInfo)(EFI_FIRMWARE_VOLUME2_PROTOCOL* self, const EFI_GUID* type, size_t size, const void* buffer);
};
static_assert(sizeof(EFI_FIRMWARE_VOLUME2_PROTOCOL) == 80);
