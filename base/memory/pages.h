// Owns whole pages.
#pragma once

#include "base/image/image.h"
#include "base/memory/bytes.h"
#include "base/memory/sizes.h"

namespace lumvo::inline base {

class Pages {
 public:
  constexpr Pages() = default;
  Pages(Pages&& other) noexcept : bytes_(other.Release()) {}
  Pages& operator=(Pages&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  ~Pages() {
    if (!bytes_.empty()) Ignore(BootServices().FreePages(Address(), PagesFor(bytes_.size())));
  }

  // The pages that hold size bytes, not zeroed, with the last of them at or below the highest address.
  static Result<Pages> Allocate(size_t size, EFI_MEMORY_TYPE type = EfiBootServicesData,
                                EFI_PHYSICAL_ADDRESS highest = UINT64_MAX) {
    if (size == 0) return Pages();
    const auto placement = highest == UINT64_MAX ? AllocateAnyPages : AllocateMaxAddress;
    TRY(BootServices().AllocatePages(placement, type, PagesFor(size), &highest));
    return Adopt(MutableBytesAt(PointerAt(highest), size));
  }

  static Pages Adopt(MutableBytes bytes) {
    Pages pages;
    pages.bytes_ = bytes;
    return pages;
  }

  MutableBytes Release() { return std::exchange(bytes_, {}); }

  MutableBytes View() const { return bytes_; }
  EFI_PHYSICAL_ADDRESS Address() const { return AddressOf(bytes_.data()); }

 private:
  MutableBytes bytes_;
};

}  // namespace lumvo::inline base
