// The checks that the IPv6 settings protocol makes of what SetData is given, apart from applying it: manual
// addresses, gateways and DNS servers each as a whole list, before anything held is changed.
#pragma once

#include <span>

#include "base/memory/bytes.h"
#include "base/result/result.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::network::ipv6 {

// EFI_BAD_BUFFER_SIZE for a size that is not whole entries; EFI_INVALID_PARAMETER for an address that is not a
// usable unicast, a link-local one, a prefix longer than 128, or an address twice.
Result<std::span<const EFI_IP6_CONFIG_MANUAL_ADDRESS>> CheckIp6ManualAddresses(Bytes data);
// Gateways must be usable unicasts and unique; DNS servers usable unicasts.
Result<std::span<const EFI_IPv6_ADDRESS>> CheckIp6Gateways(Bytes data);
Result<std::span<const EFI_IPv6_ADDRESS>> CheckIp6DnsServers(Bytes data);

// A policy value SetData takes: EFI_BAD_BUFFER_SIZE for another size, EFI_INVALID_PARAMETER for an unknown one.
Result<EFI_IP6_CONFIG_POLICY> CheckIp6Policy(Bytes data);
// A fixed-size item's data: EFI_BAD_BUFFER_SIZE for another size.
Result<void> CheckIp6FixedSize(Bytes data, size_t size);

// Whether two address lists say the same, in the same order: a reordered list of DNS servers is a change.
bool SameIp6Addresses(std::span<const EFI_IPv6_ADDRESS> held, std::span<const EFI_IPv6_ADDRESS> given);

}  // namespace lumvo::network::ipv6
