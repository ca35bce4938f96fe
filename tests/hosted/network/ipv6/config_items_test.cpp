// What the IPv6 settings take: whole lists checked before anything held changes.
#include "network/ipv6/config_items.h"

#include "tests/hosted/network/ipv6/nd_support.h"

namespace lumvo::tests {
namespace {

using namespace network::ipv6;

EFI_IP6_CONFIG_MANUAL_ADDRESS Manual(const char* address, uint8_t prefix_length) {
  return {.Address = Ip6(address), .IsAnycast = false, .PrefixLength = prefix_length};
}

template <typename T>
Bytes BytesOfList(const std::vector<T>& list) {
  return {reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(T)};
}

TEST(Ip6ConfigItems, ManualAddressesMustBeUsableUniqueAndNotLinkLocal) {
  struct Case {
    const char* what;
    std::vector<EFI_IP6_CONFIG_MANUAL_ADDRESS> list;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {"two good", {Manual("2001:db8::5", 64), Manual("2001:db8:1::5", 0)}, EFI_SUCCESS},
      {"a whole address", {Manual("2001:db8::5", 128)}, EFI_SUCCESS},
      {"link-local", {Manual("fe80::1", 64)}, EFI_INVALID_PARAMETER},
      {"multicast", {Manual("ff02::1", 64)}, EFI_INVALID_PARAMETER},
      {"unspecified", {Manual("::", 64)}, EFI_INVALID_PARAMETER},
      {"loopback", {Manual("::1", 64)}, EFI_INVALID_PARAMETER},
      {"prefix past 128", {Manual("2001:db8::5", 129)}, EFI_INVALID_PARAMETER},
      {"twice", {Manual("2001:db8::5", 64), Manual("2001:db8::5", 48)}, EFI_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckIp6ManualAddresses(BytesOfList(c.list)).Status(), c.status) << c.what;
  }
  const std::vector<EFI_IP6_CONFIG_MANUAL_ADDRESS> one{Manual("2001:db8::5", 64)};
  EXPECT_STATUS(CheckIp6ManualAddresses(BytesOfList(one).first(17)), EFI_BAD_BUFFER_SIZE);
}

TEST(Ip6ConfigItems, GatewaysAreUniqueWhileDnsServersMayRepeat) {
  const std::vector<EFI_IPv6_ADDRESS> twice{Ip6("2001:db8::1"), Ip6("2001:db8::1")};
  EXPECT_STATUS(CheckIp6Gateways(BytesOfList(twice)), EFI_INVALID_PARAMETER);
  EXPECT_OK(CheckIp6DnsServers(BytesOfList(twice)));
  const std::vector<EFI_IPv6_ADDRESS> multicast{Ip6("2001:db8::1"), Ip6("ff02::1")};
  EXPECT_STATUS(CheckIp6Gateways(BytesOfList(multicast)), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(CheckIp6DnsServers(BytesOfList(multicast)), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(CheckIp6DnsServers(BytesOfList(twice).first(20)), EFI_BAD_BUFFER_SIZE);
  // Link-local gateways are how routers speak.
  const std::vector<EFI_IPv6_ADDRESS> link_local{Ip6("fe80::1")};
  EXPECT_OK(CheckIp6Gateways(BytesOfList(link_local)));
}

TEST(Ip6ConfigItems, PoliciesAndOrderOfLists) {
  const uint32_t automatic = Ip6ConfigPolicyAutomatic;
  const uint32_t unknown = 2;
  EXPECT_EQ(Must(CheckIp6Policy(BytesOf(automatic))), Ip6ConfigPolicyAutomatic);
  EXPECT_STATUS(CheckIp6Policy(BytesOf(unknown)), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(CheckIp6Policy(BytesOf(uint16_t{1})), EFI_BAD_BUFFER_SIZE);

  const std::vector<EFI_IPv6_ADDRESS> held{Ip6("2001:db8::1"), Ip6("2001:db8::2")};
  const std::vector<EFI_IPv6_ADDRESS> reordered{Ip6("2001:db8::2"), Ip6("2001:db8::1")};
  EXPECT_TRUE(SameIp6Addresses(held, held));
  // The first server is asked first, so a new order is a change.
  EXPECT_FALSE(SameIp6Addresses(held, reordered));
  EXPECT_FALSE(SameIp6Addresses(held, std::span(held).first(1)));
}

}  // namespace
}  // namespace lumvo::tests
