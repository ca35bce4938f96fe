// Any bytes as an image: loaded in place and elsewhere, then relocated twice.
#include "base/formats/pe_image.h"

#include <vector>

#include "base/memory/sizes.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;

static void LoadAndRelocate(const PeImage& image, MutableBytes destination) {
  auto loaded = LoadImageSections(image, destination);
  if (!loaded) return;
  tests::Require(loaded->entry_offset < destination.size());
  // The fixup count comes from the input, so the destination's size caps this allocation.
  std::vector<uint64_t> fixups(std::min(loaded->FixupCount(), destination.size()));
  // Both moves share the fixups, so the second runs only after the first succeeded.
  if (RelocatePeImage(*loaded, 0x1234'5000, fixups)) Ignore(RelocateRunningImage(*loaded, 0x6789'0000, fixups));
}

FUZZ(input) {
  std::vector<uint8_t> file(input.begin(), input.end());
  const auto image = ReadImageInfo(file);
  if (!image || image->image_size > kMiB) return;
  std::vector<uint8_t> memory(image->image_size);
  LoadAndRelocate(*image, memory);
  // Loading in place overwrites the bytes that the image was read from, so it comes last.
  LoadAndRelocate(*image, file);
}
