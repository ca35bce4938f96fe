// The walk over a list of hand-off blocks that every kind of record shares.
#include "base/formats/hob_list.h"

namespace lumvo::inline base::hob_detail {

[[gnu::noinline]] EFI_HOB_GENERIC_HEADER* Next(uint8_t*& next, size_t& left, Kind kind) {
  while (next != nullptr && left >= sizeof(EFI_HOB_GENERIC_HEADER)) {
    auto& hob = *reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(next);
    const size_t length = hob.HobLength;
    if (hob.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return nullptr;
    if (length == 0 || length % kHobAlignment != 0 || length > left) return nullptr;
    next += length;
    left -= length;
    if (!kind.type || (hob.HobType == *kind.type && length >= kind.least_length)) return &hob;
  }
  return nullptr;
}

}  // namespace lumvo::inline base::hob_detail
