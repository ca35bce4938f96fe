// Reads the volumes of one format, and is installed under that format's GUID.
#pragma once

#include "uefi/pi/pei_services.h"

inline constexpr uint32_t EFI_PEI_FIRMWARE_VOLUME_PPI_SIGNATURE = "PFVP"_signature;
inline constexpr uint32_t EFI_PEI_FIRMWARE_VOLUME_PPI_REVISION = 0x00010030;

struct EFI_PEI_FIRMWARE_VOLUME_PPI {
  using Self = const EFI_PEI_FIRMWARE_VOLUME_PPI*;

  EFI_STATUS (*ProcessVolume)(Self self, const void* buffer, size_t size, EFI_PEI_FV_HANDLE* volume);
  EFI_STATUS (*FindFileByType)(Self self, EFI_FV_FILETYPE type, EFI_PEI_FV_HANDLE volume, EFI_PEI_FILE_HANDLE* file);
  EFI_STATUS (*FindFileByName)(Self self, const EFI_GUID* name, EFI_PEI_FV_HANDLE* volume, EFI_PEI_FILE_HANDLE* file);
  EFI_STATUS (*GetFileInfo)(Self self, EFI_PEI_FILE_HANDLE file, EFI_FV_FILE_INFO* info);
  EFI_STATUS (*GetVolumeInfo)(Self self, EFI_PEI_FV_HANDLE volume, EFI_FV_INFO* info);
  EFI_STATUS (*FindSectionByType)(Self self, EFI_SECTION_TYPE type, EFI_PEI_FILE_HANDLE file, void** data);
  // These two exist when the signature and the revision have the values above.
  EFI_STATUS (*GetFileInfo2)(Self self, EFI_PEI_FILE_HANDLE file, EFI_FV_FILE_INFO2* info);
  EFI_STATUS (*FindSectionByType2)(Self self, EFI_SECTION_TYPE type, size_t instance, EFI_PEI_FILE_HANDLE file,
                                   void** data, uint32_t* authentication);
  uint32_t Signature;
  uint32_t Revision;
};
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_PPI) == 72);
