// In an SEV-SNP guest, the host must agree to a page being private or shared, and the guest validates the private ones.
#pragma once

#include "uefi/types.h"

namespace lumvo::pei::inline lib {

enum class PageState : uint8_t { kPrivate = 1, kShared = 2 };
enum class LargePages : bool { kNever, kWhereTheyFit };

// Any refusal, by the host or by the processor, ends the guest.
void ChangePageState(uint64_t base, uint64_t page_count, PageState state, LargePages large_pages);

}  // namespace lumvo::pei::inline lib
