// Drawing text with Blt.
#include "firmware_core/devices/screen/text_screen.h"

#include <algorithm>

#include "firmware_core/devices/screen/font.h"

namespace lumvo::firmware_core::devices::screen {
namespace {

constexpr Pixel ColourOf(size_t index) {
  constexpr uint8_t kNormal = 0xAA, kBrightening = 0x55;
  if (index == EFI_BROWN) return {.Green = kBrightening, .Red = kNormal};
  const auto level = [index](size_t bit) {
    return static_cast<uint8_t>((index & bit ? kNormal : 0) + (index & EFI_BRIGHT ? kBrightening : 0));
  };
  return {.Blue = level(EFI_BLUE), .Green = level(EFI_GREEN), .Red = level(EFI_RED)};
}

constexpr Pixel ForegroundOf(size_t attribute) { return ColourOf(attribute & EFI_WHITE); }
constexpr Pixel BackgroundOf(size_t attribute) { return ColourOf(attribute >> 4); }

}  // namespace

TextScreen::TextScreen(EFI_GRAPHICS_OUTPUT_PROTOCOL& graphics)
    : TextGrid(modes_),
      graphics_(graphics),
      graphics_mode_(graphics.Mode->Mode),
      resolution_{graphics.Mode->Info->HorizontalResolution, graphics.Mode->Info->VerticalResolution} {
  const console::GridSize whole{resolution_.width / Glyph::kWidth, resolution_.height / Glyph::kHeight};
  std::ranges::transform(console::kUsualModes, modes_, [whole](console::GridSize size) {
    return size.columns <= whole.columns && size.rows <= whole.rows ? size : console::GridSize();
  });
  if (!std::ranges::contains(modes_, whole)) std::span(modes_).back() = whole;
}

bool TextScreen::CanShow(CHAR16 c) const { return FindGlyph(c) != nullptr; }

void TextScreen::Draw(CHAR16 c) {
  HideCursor();
  const Pixel colours[] = {BackgroundOf(State().Attribute), ForegroundOf(State().Attribute)};
  Pixel cell[Glyph::kHeight * Glyph::kWidth];
  Pixel* pixel = cell;
  for (const uint8_t row : FindGlyph(c)->rows) {
    for (size_t bit = Glyph::kWidth; bit-- > 0;) *pixel++ = colours[row >> bit & 1];
  }
  Blt(cell, EfiBltBufferToVideo, {}, CornerOfCell(State().CursorColumn, State().CursorRow),
      {Glyph::kWidth, Glyph::kHeight});
}

void TextScreen::FeedLine(bool scroll) {
  if (!scroll) return;
  HideCursor();
  const size_t width = Size().columns * Glyph::kWidth;
  const size_t last_row = Size().rows - 1;
  Blt(nullptr, EfiBltVideoToVideo, CornerOfCell(0, 1), CornerOfCell(0, 0), {width, last_row * Glyph::kHeight});
  FillWithBackground(CornerOfCell(0, last_row), {width, Glyph::kHeight});
}

// A program that drew its own picture may have left the output in another mode.
void TextScreen::Clear() {
  cursor_.reset();
  if (graphics_.Mode->Mode != graphics_mode_) Ignore(graphics_.SetMode(&graphics_, graphics_mode_));
  FillWithBackground({}, resolution_);
}

Result<void> TextScreen::Present() {
  HideCursor();
  if (!State().CursorVisible) return {};
  cursor_ = CornerOfCell(State().CursorColumn, State().CursorRow);
  InvertCursorAt(*cursor_);
  return {};
}

Point TextScreen::CornerOfCell(size_t column, size_t row) const {
  return {(resolution_.width - Size().columns * Glyph::kWidth) / 2 + column * Glyph::kWidth,
          (resolution_.height - Size().rows * Glyph::kHeight) / 2 + row * Glyph::kHeight};
}

// While such a program has the output, text that falls outside its picture is dropped.
void TextScreen::Blt(Pixel* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, Point source, Point destination,
                     Extent extent) {
  Ignore(graphics_.Blt(&graphics_, buffer, operation, source.x, source.y, destination.x, destination.y, extent.width,
                       extent.height, 0));
}

void TextScreen::FillWithBackground(Point corner, Extent extent) {
  Pixel background = BackgroundOf(State().Attribute);
  Blt(&background, EfiBltVideoFill, {}, corner, extent);
}

void TextScreen::InvertCursorAt(Point cell) {
  constexpr Extent kUnderline{Glyph::kWidth, 2};
  const Point corner{cell.x, cell.y + Glyph::kHeight - kUnderline.height};
  Pixel pixels[kUnderline.width * kUnderline.height] = {};
  Blt(pixels, EfiBltVideoToBltBuffer, corner, {}, kUnderline);
  for (uint8_t& channel : MutableBytesOf(pixels)) channel = ~channel;
  Blt(pixels, EfiBltBufferToVideo, {}, corner, kUnderline);
}

void TextScreen::HideCursor() {
  if (cursor_) InvertCursorAt(*std::exchange(cursor_, std::nullopt));
}

}  // namespace lumvo::firmware_core::devices::screen
