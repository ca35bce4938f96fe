// Any bytes as packed data.
#include <vector>

#include "base/formats/lz4.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;

// Unpacks into a buffer of exactly the size that the parsed data declare; failure is accepted.
FUZZ(input) {
  const auto packed = Lz4Data::Parse(input);
  if (!packed) return;
  std::vector<uint8_t> output(packed->size);
  Ignore(packed->UnpackTo(output));
}
