// Checks the lists that the IPv6 settings protocol takes.
#include "network/ipv6/config_items.h"

#include <algorithm>

#include "base/net/address.h"

namespace lumvo::network::ipv6 {
namespace {

template <typename T>
Result<std::span<const T>> WholeEntries(Bytes data) {
  if (data.size() % sizeof(T) != 0) return EFI_BAD_BUFFER_SIZE;
  static_assert(alignof(T) == 1, "the caller's bytes may lie anywhere");
  return std::span<const T>(reinterpret_cast<const T*>(data.data()), data.size() / sizeof(T));
}

bool SameAddress(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return std::ranges::equal(first.Addr, second.Addr);
}

template <typename T, typename Address>
bool HasDuplicate(std::span<const T> entries, Address address_of) {
  for (size_t i = 0; i < entries.size(); ++i) {
    for (size_t j = i + 1; j < entries.size(); ++j) {
      if (SameAddress(address_of(entries[i]), address_of(entries[j]))) return true;
    }
  }
  return false;
}

}  // namespace

Result<std::span<const EFI_IP6_CONFIG_MANUAL_ADDRESS>> CheckIp6ManualAddresses(Bytes data) {
  const auto entries = TRY(WholeEntries<EFI_IP6_CONFIG_MANUAL_ADDRESS>(data));
  for (const EFI_IP6_CONFIG_MANUAL_ADDRESS& entry : entries) {
    if (!IsIpv6UsableUnicast(entry.Address) || IsIpv6AddressLinkLocal(entry.Address) ||
        entry.PrefixLength > kIpv6MaximumPrefix) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (HasDuplicate(entries, [](const EFI_IP6_CONFIG_MANUAL_ADDRESS& entry) { return entry.Address; })) {
    return EFI_INVALID_PARAMETER;
  }
  return entries;
}

Result<std::span<const EFI_IPv6_ADDRESS>> CheckIp6Gateways(Bytes data) {
  const auto gateways = TRY(CheckIp6DnsServers(data));
  if (HasDuplicate(gateways, [](const EFI_IPv6_ADDRESS& address) { return address; })) return EFI_INVALID_PARAMETER;
  return gateways;
}

Result<std::span<const EFI_IPv6_ADDRESS>> CheckIp6DnsServers(Bytes data) {
  const auto addresses = TRY(WholeEntries<EFI_IPv6_ADDRESS>(data));
  if (!std::ranges::all_of(addresses, IsIpv6UsableUnicast)) return EFI_INVALID_PARAMETER;
  return addresses;
}

Result<EFI_IP6_CONFIG_POLICY> CheckIp6Policy(Bytes data) {
  TRY(CheckIp6FixedSize(data, sizeof(EFI_IP6_CONFIG_POLICY)));
  const auto policy = Load<uint32_t>(data);
  if (policy > Ip6ConfigPolicyAutomatic) return EFI_INVALID_PARAMETER;
  return static_cast<EFI_IP6_CONFIG_POLICY>(policy);
}

Result<void> CheckIp6FixedSize(Bytes data, size_t size) {
  if (data.size() != size) return EFI_BAD_BUFFER_SIZE;
  return {};
}

bool SameIp6Addresses(std::span<const EFI_IPv6_ADDRESS> held, std::span<const EFI_IPv6_ADDRESS> given) {
  return std::ranges::equal(held, given, SameAddress);
}

}  // namespace lumvo::network::ipv6
