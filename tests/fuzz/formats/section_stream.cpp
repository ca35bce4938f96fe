// Any bytes as the sections of a file.
#include "base/formats/sections.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;

FUZZ(input) {
  const auto open = [](const FirmwareSection& section) {
    return GuidedSection::Parse(section).and_then(&GuidedSection::AsItStands);
  };
  for (const bool serves_ffs3 : {false, true}) {
    // Instances count up from zero until the search finds none, once for each setting of the flag.
    for (size_t instance = 0; const auto found = SearchSections(input, EFI_SECTION_RAW, instance, serves_ffs3, open);
         ++instance) {
      // The section recovered from the data's address must hold the same data.
      tests::Require(BytesEqual(FirmwareSection::Around(EFI_SECTION_RAW, found->data.data())->data, found->data));
    }
  }
}
