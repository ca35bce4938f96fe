// The boot logo: the picture that is handed on to the operating system.
#pragma once

#include "uefi/types.h"

struct EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

namespace lumvo {

struct BootLogoService {
  static constexpr EFI_GUID kGuid = "CDEA2BD3-FC25-4C1C-B97C-B31186064990"_guid;

  // Without pixels, the logo is removed.
  EFI_STATUS (*SetBootLogo)(BootLogoService* self, const EFI_GRAPHICS_OUTPUT_BLT_PIXEL* pixels, size_t x, size_t y,
                            size_t width, size_t height);
};

}  // namespace lumvo
