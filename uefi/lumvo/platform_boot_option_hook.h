// Lets a platform change the list of automatic boot options before it is stored.
#pragma once

#include "uefi/types.h"

struct EFI_DEVICE_PATH_PROTOCOL;

namespace lumvo {

// A load option as it crosses an image's edge. The description, the path and the optional data are pool buffers.
struct ExchangedLoadOption {
  size_t Number;
  uint32_t Kind;
  uint32_t Attributes;
  CHAR16* Description;
  EFI_DEVICE_PATH_PROTOCOL* FilePath;
  uint8_t* OptionalData;
  uint32_t OptionalDataSize;
  EFI_GUID VendorGuid;
  EFI_STATUS Status;
  CHAR16* ExitData;
  size_t ExitDataSize;
};
static_assert(sizeof(ExchangedLoadOption) == 88);

struct PlatformBootOptionHook {
  static constexpr EFI_GUID kGuid = "AA17ADD4-756C-460D-94B8-4388D7FB3E59"_guid;

  uint64_t Revision;
  // The caller frees the adjusted array and the buffers of its options.
  EFI_STATUS (*AdjustOptions)(const ExchangedLoadOption* options, size_t count, ExchangedLoadOption** adjusted,
                              size_t* adjusted_count);
};

}  // namespace lumvo
