// The Blt operations on a linear frame buffer whose pixels have the layout of a Blt buffer's.
#pragma once

#include "base/memory/bytes.h"
#include "uefi/protocol/graphics_output.h"

namespace lumvo::firmware_core::devices::screen {

using Pixel = EFI_GRAPHICS_OUTPUT_BLT_PIXEL;

struct Point {
  size_t x, y;
};

struct Extent {
  bool operator==(const Extent&) const = default;

  size_t width, height;
};

struct FrameBuffer {
  // A rectangle that leaves the screen is EFI_INVALID_PARAMETER. The stride is the buffer's, in bytes; 0 is the
  // extent's.
  Result<void> Blt(Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, Point source, Point destination,
                   Extent extent, size_t stride) const;

  Pixel* pixels;
  Extent size;
};

}  // namespace lumvo::firmware_core::devices::screen
