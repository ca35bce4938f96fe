// Finds the sections of a firmware file, also inside sections that hold other sections.
#pragma once

#include <optional>

#include "base/containers/function_view.h"
#include "base/memory/bytes.h"
#include "uefi/pi/firmware_file.h"

namespace lumvo::inline base {

inline constexpr size_t kSectionAlignment = 4;

struct FirmwareSection {
  // The section at the start of the bytes, unless it is smaller than its header or does not fit.
  static std::optional<FirmwareSection> Parse(Bytes bytes);

  // For a section that a search has found before, by its common header or by its type and data.
  static std::optional<FirmwareSection> At(const void* header);
  static std::optional<FirmwareSection> Around(EFI_SECTION_TYPE type, const void* data);

  bool IsLarge() const { return whole.size() - data.size() == sizeof(EFI_COMMON_SECTION_HEADER2); }

  EFI_SECTION_TYPE type;
  Bytes whole;
  Bytes data;  // After the common header.
};

// A section's data, and what the sections around it say about its authenticity.
struct SectionContents {
  Bytes data;
  uint32_t authentication = 0;
};

struct GuidedSection {
  // Nothing when the section is of another type, or its data would start in its header or past its end.
  static std::optional<GuidedSection> Parse(const FirmwareSection& section);

  // The sections inside, for a reader that does not know the definition; nothing when they need processing.
  std::optional<SectionContents> AsItStands() const;

  EFI_GUID definition;
  uint16_t attributes;
  Bytes data;
};

// Gives the sections inside a compression or GUID-defined section, in memory that outlives the search, or nothing when
// it cannot.
using SectionOpener = FunctionView<std::optional<SectionContents>(const FirmwareSection&)>;

// The given instance, from 0, of the sections of a type, counted depth first across encapsulations. A damaged section
// ends the walk of its stream; without serves_ffs3, large sections are passed over.
std::optional<SectionContents> SearchSections(Bytes stream, EFI_SECTION_TYPE type, size_t instance, bool serves_ffs3,
                                              SectionOpener open);

}  // namespace lumvo::inline base
