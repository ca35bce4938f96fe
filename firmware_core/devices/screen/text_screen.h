// A grid of glyphs in the middle of a graphics output.
#pragma once

#include <optional>

#include "firmware_core/devices/console/text_grid.h"
#include "firmware_core/devices/screen/frame_buffer.h"

namespace lumvo::firmware_core::devices::screen {

class TextScreen final : public console::TextGrid {
 public:
  // Its modes are those that the output's present resolution holds, which must be at least the first.
  explicit TextScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL& graphics);

 private:
  bool CanShow(CHAR16 c) const override;
  void Draw(CHAR16 c) override;
  void FeedLine(bool scroll) override;
  void Clear() override;
  Result<void> Present() override;

  Point CornerOfCell(size_t column, size_t row) const;
  void Blt(Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, Point source, Point destination, Extent extent);
  void FillWithBackground(Point corner, Extent extent);
  void InvertCursorAt(Point cell);
  void HideCursor();

  EFI_GRAPHICS_OUTPUT_PROTOCOL& graphics_;
  const uint32_t graphics_mode_;
  const Extent resolution_;
  std::optional<Point> cursor_;  // Where it is drawn.
  console::GridSize modes_[std::size(console::kUsualModes) + 1];
};

}  // namespace lumvo::firmware_core::devices::screen
