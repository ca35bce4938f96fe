// Keeps an image's writable data as it is between calls: what a call changes there is put back when it returns. So
// the library under it starts afresh each time, keeps no pointer into a heap that has been reset, and holds no address
// across the move to virtual addresses other than those that the image's relocation puts right.
#pragma once

#include <array>

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::security::crypto_image {

class PristineData {
 public:
  static constexpr size_t kMostSections = 8;

  // The sections, and room for a copy of them all. EFI_BUFFER_TOO_SMALL when the copy would not fit,
  // EFI_UNSUPPORTED for too many sections; then nothing is kept.
  Result<void> Keep(std::span<const MutableBytes> sections, MutableBytes copy);
  static size_t CopySize(std::span<const MutableBytes> sections);

  // The copy is taken at each call's start, when the data is as it always is between calls: so the image's own
  // relocation of the data, and the caller's conversion of the views below, carry over to the next call.
  template <class Call>
  auto Run(Call&& call) {
    Copy(true);
    auto outcome = call();
    Copy(false);
    return outcome;
  }

  // Lets the caller convert the views to virtual addresses.
  void VisitViews(auto visit) {
    for (MutableBytes& section : std::span(sections_).first(count_)) visit(section);
    visit(copy_);
  }

 private:
  // Into the copy, or back from it.
  void Copy(bool saving);

  // These lie in the data that is put back, but they are the same before and after every call.
  std::array<MutableBytes, kMostSections> sections_{};
  size_t count_ = 0;
  MutableBytes copy_;
};

}  // namespace lumvo::firmware_core::security::crypto_image
