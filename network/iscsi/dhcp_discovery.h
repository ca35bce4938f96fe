// What an attempt learns through DHCP: over IPv4 its own address, mask, router and name servers, and from the root
// path of an offer the target. The attempt changes only when the exchange succeeds.
#pragma once

#include "network/iscsi/attempt_record.h"

namespace lumvo::network::iscsi {

// How long a card may take to report its link.
inline constexpr uint64_t kMediaWait = 20 * 10'000'000ull;

// EFI_NO_MEDIA without a link, EFI_NO_MAPPING when no lease is bound, EFI_INVALID_PARAMETER for a malformed name
// server or server identifier option; the DHCP driver's errors as they come.
Result<void> DiscoverIscsiByDhcp4(EFI_HANDLE image, EFI_HANDLE controller, IscsiAttemptRecord& attempt);

}  // namespace lumvo::network::iscsi
