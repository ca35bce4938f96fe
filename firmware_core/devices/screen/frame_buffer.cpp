// Every operation is a copy of rows from one rectangle to another.
#include "firmware_core/devices/screen/frame_buffer.h"

#include <algorithm>

namespace lumvo::firmware_core::devices::screen {
namespace {

struct Rows {
  uint64_t first;
  size_t stride;
};

Rows RowsAt(const Pixel* pixels, size_t stride, Point corner) {
  return {AddressOf(pixels) + corner.y * stride + corner.x * sizeof(Pixel), stride};
}

Result<Rows> RowsOnScreen(const FrameBuffer& screen, Point corner, Extent extent) {
  const auto fits = [](size_t start, size_t length, size_t limit) { return start <= limit && length <= limit - start; };
  if (!fits(corner.x, extent.width, screen.size.width) || !fits(corner.y, extent.height, screen.size.height)) {
    return EFI_INVALID_PARAMETER;
  }
  return RowsAt(screen.pixels, screen.size.width * sizeof(Pixel), corner);
}

// From the bottom up when the rectangle moves down, so that overlapping ones come out right.
void CopyRows(Rows to, Rows from, Extent extent) {
  const size_t size = extent.width * sizeof(Pixel);
  for (size_t count = 0; count < extent.height; ++count) {
    const size_t row = to.first > from.first ? extent.height - 1 - count : count;
    MemoryMove(MutableBytesAt(PointerAt(to.first + row * to.stride), size),
               BytesAt(PointerAt(from.first + row * from.stride), size));
  }
}

void Fill(Rows rows, Pixel colour, Extent extent) {
  std::fill_n(PointerAt<Pixel>(rows.first), extent.width, colour);
  CopyRows(rows, {rows.first, 0}, extent);
}

}  // namespace

Result<void> FrameBuffer::Blt(Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, Point source,
                              Point destination, Extent extent, size_t stride) const {
  if (extent.width == 0 || extent.height == 0) return EFI_INVALID_PARAMETER;
  if (buffer == nullptr && operation != EfiBltVideoToVideo) return EFI_INVALID_PARAMETER;
  if (stride == 0) stride = extent.width * sizeof(Pixel);
  switch (operation) {
    case EfiBltVideoFill: Fill(TRY(RowsOnScreen(*this, destination, extent)), *buffer, extent); return {};
    case EfiBltVideoToBltBuffer:
      CopyRows(RowsAt(buffer, stride, destination), TRY(RowsOnScreen(*this, source, extent)), extent);
      return {};
    case EfiBltBufferToVideo:
      CopyRows(TRY(RowsOnScreen(*this, destination, extent)), RowsAt(buffer, stride, source), extent);
      return {};
    case EfiBltVideoToVideo:
      CopyRows(TRY(RowsOnScreen(*this, destination, extent)), TRY(RowsOnScreen(*this, source, extent)), extent);
      return {};
  }
  return EFI_INVALID_PARAMETER;
}

}  // namespace lumvo::firmware_core::devices::screen
