// HII configuration routing: carries configuration strings to the drivers that own the settings, and converts between
// such strings and blocks of bytes. Results are pool strings; `progress` points at what could not be processed.
#pragma once

#include "uefi/protocol/device_path.h"
#include "uefi/types.h"

struct EFI_HII_CONFIG_ROUTING_PROTOCOL {
  static constexpr EFI_GUID kGuid = "587E72D7-CC50-4F79-8209-CA291FC1A10F"_guid;

  EFI_STATUS (*ExtractConfig)(EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* request, const CHAR16** progress,
                              CHAR16** results);
  EFI_STATUS (*ExportConfig)(EFI_HII_CONFIG_ROUTING_PROTOCOL* self, CHAR16** results);
  EFI_STATUS (*RouteConfig)(EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* configuration,
                            const CHAR16** progress);
  EFI_STATUS (*BlockToConfig)(EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* request, const uint8_t* block,
                              size_t block_size, CHAR16** configuration, const CHAR16** progress);
  EFI_STATUS (*ConfigToBlock)(EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* configuration, uint8_t* block,
                              size_t* block_size, const CHAR16** progress);
  EFI_STATUS (*GetAltConfig)(EFI_HII_CONFIG_ROUTING_PROTOCOL* self, const CHAR16* configuration, const EFI_GUID* guid,
                             const CHAR16* name, const EFI_DEVICE_PATH_PROTOCOL* path, const uint16_t* alternative,
                             CHAR16** response);
};
static_assert(sizeof(EFI_HII_CONFIG_ROUTING_PROTOCOL) == 48);
