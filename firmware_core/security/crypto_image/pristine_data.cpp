// Saving and restoring the writable sections around a call.
#include "firmware_core/security/crypto_image/pristine_data.h"

namespace lumvo::firmware_core::security::crypto_image {

size_t PristineData::CopySize(std::span<const MutableBytes> sections) {
  size_t size = 0;
  for (const MutableBytes section : sections) size += section.size();
  return size;
}

Result<void> PristineData::Keep(std::span<const MutableBytes> sections, MutableBytes copy) {
  if (sections.size() > kMostSections) return EFI_UNSUPPORTED;
  if (CopySize(sections) > copy.size()) return EFI_BUFFER_TOO_SMALL;
  count_ = 0;
  for (const MutableBytes section : sections) sections_[count_++] = section;
  copy_ = copy;
  return {};
}

// The views are read into locals first: the copy overwrites them with their own values, but the compiler need not
// know that.
void PristineData::Copy(bool saving) {
  const auto sections = sections_;
  const size_t count = count_;
  const MutableBytes copy = copy_;
  size_t offset = 0;
  for (const MutableBytes section : std::span(sections).first(count)) {
    const MutableBytes kept = copy.subspan(offset, section.size());
    if (saving) {
      MemoryMove(kept, section);
    } else {
      MemoryMove(section, kept);
    }
    offset += section.size();
  }
}

}  // namespace lumvo::firmware_core::security::crypto_image
