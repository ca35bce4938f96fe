// What an attempt learns through DHCP: over IPv4 its own address, mask, router and name servers, and from the root
// path of an offer the target; over IPv6, where the layer finds its own address, the name servers and from the
// boot-file URL of an information reply the target. The attempt changes only when the exchange succeeds.
#pragma once

#include "network/iscsi/attempt_record.h"
#include "uefi/protocol/dhcp6.h"

namespace lumvo::network::iscsi {

// How long a card may take to report its link.
inline constexpr uint64_t kMediaWait = 20 * 10'000'000ull;

// EFI_NO_MEDIA without a link, EFI_NO_MAPPING when no lease is bound, EFI_INVALID_PARAMETER for a malformed name
// server or server identifier option; the DHCP driver's errors as they come.
Result<void> DiscoverIscsiByDhcp4(EFI_HANDLE image, EFI_HANDLE controller, IscsiAttemptRecord& attempt);

// EFI_NO_MEDIA without a link; nothing to do for an attempt that names its target itself. A reply is taken when its
// name servers and server identifier are well formed and its URL names a target; the DHCP driver's errors (such as
// EFI_NO_MAPPING while the card has no address, after one more try) as they come.
Result<void> DiscoverIscsiByDhcp6(EFI_HANDLE image, EFI_HANDLE controller, IscsiAttemptRecord& attempt);

// What an information reply gives the attempt: EFI_SUCCESS takes the reply, with its fields in the attempt, and any
// other answer leaves the attempt as it was and lets the DHCP driver wait for another.
EFI_STATUS ParseDhcp6BootUrl(EFI_DHCP6_PROTOCOL* self, void* attempt, EFI_DHCP6_PACKET* packet);

}  // namespace lumvo::network::iscsi
