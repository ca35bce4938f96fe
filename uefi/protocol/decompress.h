// Decompress: unpacks the standard's compressed form, whose header gives both sizes.
#pragma once

#include "uefi/types.h"

struct EFI_DECOMPRESS_PROTOCOL {
  static constexpr EFI_GUID kGuid = "D8117CFE-94A6-11D4-9A3A-0090273FC14D"_guid;

  EFI_STATUS (*GetInfo)(EFI_DECOMPRESS_PROTOCOL* self, const void* source, uint32_t source_size,
                        uint32_t* destination_size, uint32_t* scratch_size);
  EFI_STATUS (*Decompress)(EFI_DECOMPRESS_PROTOCOL* self, const void* source, uint32_t source_size, void* destination,
                           uint32_t destination_size, void* scratch, uint32_t scratch_size);
};
static_assert(sizeof(EFI_DECOMPRESS_PROTOCOL) == 16);
