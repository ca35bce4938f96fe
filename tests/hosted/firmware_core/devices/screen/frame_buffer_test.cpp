// The Blt operations.
#include "firmware_core/devices/screen/frame_buffer.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace firmware_core::devices::screen;

// A picture of four by three pixels as letters, after one operation with the two-by-two buffer "wxyz".
std::string After(EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, Point from, Point to, Extent extent, size_t stride = 0) {
  std::vector<Pixel> screen, buffer;
  // Only the blue channel carries the letter.
  for (const uint8_t letter : AsciiText("abcdefghijkl")) screen.push_back({.Blue = letter});
  for (const uint8_t letter : AsciiText("wxyz")) buffer.push_back({.Blue = letter});
  if (!FrameBuffer{screen.data(), {4, 3}}.Blt(buffer.data(), operation, from, to, extent, stride)) return "refused";
  std::string letters;
  // Reading from the screen is the one operation whose result lands in the buffer.
  for (const Pixel& pixel : operation == EfiBltVideoToBltBuffer ? buffer : screen)
    letters += static_cast<char>(pixel.Blue);
  return letters;
}

TEST(FrameBuffer, CopiesRectanglesAndStaysOnTheScreen) {
  // A fill uses just the buffer's first pixel, "w".
  EXPECT_EQ(After(EfiBltVideoFill, {}, {2, 1}, {2, 2}), "abcdefwwijww");
  // Takes the buffer's right column, x and z; the stride is the length of a whole buffer row in
  // bytes.
  EXPECT_EQ(After(EfiBltBufferToVideo, {1, 0}, {0, 1}, {1, 2}, 2 * sizeof(Pixel)), "abcdxfghzjkl");
  EXPECT_EQ(After(EfiBltVideoToBltBuffer, {1, 1}, {}, {2, 2}), "fgjk");
  // Source and target overlap, so the lower row must be copied first; otherwise the last row would
  // end in "eab", not "efg".
  EXPECT_EQ(After(EfiBltVideoToVideo, {0, 0}, {1, 1}, {3, 2}), "abcdeabciefg");
  // Moving up needs the opposite order.
  EXPECT_EQ(After(EfiBltVideoToVideo, {0, 1}, {0, 0}, {4, 2}), "efghijklijkl");
  EXPECT_EQ(After(EfiBltVideoFill, {}, {3, 0}, {2, 1}), "refused");
  // SIZE_MAX + 2 wraps round to 1, which would pass a plain check of the sum.
  EXPECT_EQ(After(EfiBltVideoToVideo, {0, SIZE_MAX}, {}, {1, 2}), "refused");
}

}  // namespace
}  // namespace lumvo::tests
