// Any bytes as the standard's compressed form.
#include "base/formats/compressed_image.h"

#include <vector>

#include "tests/fuzz/fuzz.h"

using namespace lumvo;

FUZZ(input) {
  const auto image = CompressedImage::Parse(input);
  if (!image || image->size > 1 << 20) return;
  std::vector<uint8_t> output(image->size);
  std::vector<uint8_t> scratch(CompressedImage::kScratchSize + 1);
  // At an odd address too.
  const auto unpacked = image->UnpackTo(output, std::span(scratch).subspan(input.size() % 2));
  if (unpacked) tests::Require(unpacked->size() == image->size);
}
