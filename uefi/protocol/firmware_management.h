// Firmware Management: the updatable firmware images of a device.
#pragma once

#include "uefi/types.h"

inline constexpr uint32_t EFI_FIRMWARE_IMAGE_DESCRIPTOR_VERSION = 4;

inline constexpr uint64_t IMAGE_ATTRIBUTE_IMAGE_UPDATABLE = 0x01;
inline constexpr uint64_t IMAGE_ATTRIBUTE_RESET_REQUIRED = 0x02;
inline constexpr uint64_t IMAGE_ATTRIBUTE_AUTHENTICATION_REQUIRED = 0x04;
inline constexpr uint64_t IMAGE_ATTRIBUTE_IN_USE = 0x08;
inline constexpr uint64_t IMAGE_ATTRIBUTE_UEFI_IMAGE = 0x10;

struct EFI_FIRMWARE_IMAGE_DESCRIPTOR {
  uint8_t ImageIndex;
  EFI_GUID ImageTypeId;
  uint64_t ImageId;
  const CHAR16* ImageIdName;
  uint32_t Version;
  const CHAR16* VersionName;
  size_t Size;
  uint64_t AttributesSupported;
  uint64_t AttributesSetting;
  uint64_t Compatibilities;
  uint32_t LowestSupportedImageVersion;  // From version 2.
  uint32_t LastAttemptVersion;           // From version 3.
  uint32_t LastAttemptStatus;            // From version 3.
  uint64_t HardwareInstance;             // From version 3.
  void* Dependencies;                    // From version 4.
};
static_assert(sizeof(EFI_FIRMWARE_IMAGE_DESCRIPTOR) == 120);

struct EFI_FIRMWARE_MANAGEMENT_PROTOCOL {
  static constexpr EFI_GUID kGuid = "86C77A67-0B97-4633-A187-49104D0685C7"_guid;

  EFI_STATUS (*GetImageInfo)(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* self, size_t* image_info_size,
                             EFI_FIRMWARE_IMAGE_DESCRIPTOR* image_info, uint32_t* descriptor_version,
                             uint8_t* descriptor_count, size_t* descriptor_size, uint32_t* package_version,
                             CHAR16** package_version_name);
  void* GetImage;
  void* SetImage;
  void* CheckImage;
  void* GetPackageInfo;
  void* SetPackageInfo;
};
static_assert(sizeof(EFI_FIRMWARE_MANAGEMENT_PROTOCOL) == 48);
