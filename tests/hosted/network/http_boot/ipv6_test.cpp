// The IPv6 half's own deciding: which route leads towards the server, and how the station's address is printed.
#include <gtest/gtest.h>

#include <string>

#include "base/text/parse.h"
#include "network/http_boot/controller.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace network::http_boot;

EFI_IPv6_ADDRESS Address(std::string_view text) { return Must(ParseAsciiIpv6(text)); }

EFI_IP6_ROUTE_TABLE Route(std::string_view gateway, std::string_view destination, uint8_t length) {
  return {.Gateway = Address(gateway), .Destination = Address(destination), .PrefixLength = length};
}

std::string Text(const std::optional<EFI_IPv6_ADDRESS>& gateway) {
  if (!gateway) return "none";
  const auto text = StationIpv6Text(*gateway);
  return {text.View().begin(), text.View().end()};
}

TEST(Ipv6RouteTest, TheFirstDefaultOrCoveringRouteGivesTheGateway) {
  const EFI_IPv6_ADDRESS server = Address("2001:db8:1:2::80");
  struct Row {
    std::vector<EFI_IP6_ROUTE_TABLE> routes;
    std::string gateway;
  } rows[] = {
      {{}, "none"},
      {{Route("::", "2001:db8:9::", 64)}, "none"},
      // A prefix that ends inside a byte is compared bit by bit.
      {{Route("fe80::1", "2001:db8:1::", 47)}, "FE80:0:0:0:0:0:0:1"},
      {{Route("fe80::1", "2001:db8:2::", 47)}, "none"},
      {{Route("fe80::1", "2001:db8:9::", 64), Route("fe80::2", "::", 0)}, "FE80:0:0:0:0:0:0:2"},
      {{Route("::", "2001:db8:1:2::", 64), Route("fe80::2", "::", 0)}, "0:0:0:0:0:0:0:0"},
      // A host route covers only its own address, and a prefix beyond 128 nothing.
      {{Route("fe80::3", "2001:db8:1:2::80", 128)}, "FE80:0:0:0:0:0:0:3"},
      {{Route("fe80::3", "2001:db8:1:2::81", 128), Route("fe80::4", "2001:db8:1:2::80", 130)}, "none"},
  };
  for (const Row& row : rows) EXPECT_EQ(Text(GatewayTowards(row.routes, server)), row.gateway) << row.gateway;
}

TEST(Ipv6RouteTest, TheStationIsPrintedWithEveryGroupAndNoLeadingZeros) {
  const auto text = StationIpv6Text(Address("2001:db8::a:100"));
  EXPECT_EQ(std::u16string(text.View().begin(), text.View().end()), u"2001:DB8:0:0:0:0:A:100");
}

}  // namespace
}  // namespace lumvo::tests
