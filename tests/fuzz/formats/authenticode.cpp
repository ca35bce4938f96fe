// Any bytes as an image to digest: every range handed out lies inside the file, and the
// certificate table's entries are walked to its end.
#include "base/formats/authenticode.h"

#include <vector>

#include "tests/fuzz/fuzz.h"

using namespace lumvo;

FUZZ(input) {
  const auto image = ReadAuthenticodeImage(input);
  if (!image) return;
  std::vector<uint64_t> scratch(image->SectionCount());
  Ignore(FeedAuthenticodeRanges(*image, scratch, [&](Bytes range) -> Result<void> {
    tests::Require(range.data() >= input.data() && range.data() + range.size() <= input.data() + input.size());
    return {};
  }));
  ByteReader table(image->certificates);
  while (const auto entry = ReadWinCertificate(table)) {
    tests::Require(entry->data.size() + sizeof(WIN_CERTIFICATE) == entry->header.dwLength);
  }
}
