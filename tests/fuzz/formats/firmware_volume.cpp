// Any bytes as a firmware volume.
#include "base/formats/firmware_volume.h"

#include "tests/fuzz/fuzz.h"

using namespace lumvo;

// Requires that the walk over a volume's files and a lookup by each file's start address agree on
// that file's data, byte for byte.
FUZZ(input) {
  const auto volume = FirmwareVolume::Parse(input);
  if (!volume) return;
  tests::Require(volume->UsedSize() <= input.size());
  Ignore(volume->FindFile(volume->Name()));
  Ignore(volume->IsVolumeAligned());
  for (auto file = volume->FirstFile(); file; file = volume->FileAfter(*file)) {
    tests::Require(BytesEqual(volume->FileAt(file->whole.data())->data, file->data));
  }
}
