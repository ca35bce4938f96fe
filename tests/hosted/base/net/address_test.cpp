// The classes, masks and prefixes of addresses, and their texts.
#include "base/net/address.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return Ipv4ToHost({{a, b, c, d}}); }

TEST(Ipv4Address, MasksAndClasses) {
  EXPECT_EQ(GetIpv4PrefixLength(0), 0U);
  EXPECT_EQ(GetIpv4PrefixLength(Ip(255, 255, 255, 0)), 24U);
  EXPECT_EQ(GetIpv4PrefixLength(kIpv4Broadcast), 32U);
  EXPECT_EQ(GetIpv4PrefixLength(Ip(255, 255, 0, 255)), kIpv4NotContiguous);
  EXPECT_EQ(GetIpv4PrefixLength(1), kIpv4NotContiguous);
  for (uint32_t prefix = 0; prefix <= 32; ++prefix) EXPECT_EQ(GetIpv4PrefixLength(Ipv4PrefixToMask(prefix)), prefix);
  EXPECT_EQ(Ipv4MaskToPrefix({{255, 255, 240, 0}}), 20U);
  EXPECT_EQ(Ipv4MaskToPrefix({{255, 0, 255, 0}}), 0U);

  EXPECT_EQ(ClassifyIpv4Address(Ip(10, 0, 2, 15)), Ipv4AddressClass::kA);
  EXPECT_EQ(ClassifyIpv4Address(Ip(172, 16, 0, 1)), Ipv4AddressClass::kB);
  EXPECT_EQ(ClassifyIpv4Address(Ip(192, 0, 2, 5)), Ipv4AddressClass::kC);
  EXPECT_TRUE(IsIpv4Multicast(Ip(224, 0, 0, 1)));
  EXPECT_EQ(ClassifyIpv4Address(Ip(240, 0, 0, 1)), Ipv4AddressClass::kE);
  EXPECT_EQ(ClassifyIpv4Address(kIpv4Broadcast), Ipv4AddressClass::kE);
}

TEST(Ipv4Address, UnicastInSubnetAndStations) {
  struct Case {
    uint32_t address, mask;
    bool unicast, station;
  };
  const Case cases[] = {
      {Ip(192, 168, 1, 0), Ip(255, 255, 255, 0), false, false},    // The subnet itself.
      {Ip(192, 168, 1, 255), Ip(255, 255, 255, 0), false, false},  // Its broadcast.
      {Ip(192, 168, 1, 7), Ip(255, 255, 255, 0), true, true},
      {Ip(10, 0, 0, 1), Ip(255, 255, 255, 254), true, true},  // /31 has no broadcast.
      {Ip(10, 0, 0, 0), Ip(255, 255, 255, 254), true, true},
      {Ip(10, 0, 0, 3), Ip(255, 255, 255, 252), false, false},  // /30 has.
      {Ip(10, 0, 0, 9), kIpv4Broadcast, true, true},
      {Ip(10, 0, 0, 0), Ip(255, 0, 255, 0), true, false},  // Not contiguous: any, but no station.
      {0, Ip(255, 0, 255, 0), false, false},
      {kIpv4Broadcast, Ip(255, 255, 255, 0), false, false},
      {Ip(224, 0, 0, 5), Ip(255, 255, 255, 0), true, false},  // Multicast is no station.
      {0, 0, false, true},                                    // No address at all.
      {Ip(10, 0, 0, 1), 0, true, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << test.address << " " << test.mask);
    EXPECT_EQ(IsIpv4UnicastInSubnet(test.address, test.mask), test.unicast);
    EXPECT_EQ(IsValidIp4Station(test.address, test.mask), test.station);
  }
}

TEST(Ipv6Address, PrefixesAndKinds) {
  const EFI_IPv6_ADDRESS a{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  EFI_IPv6_ADDRESS b = a;
  b.Addr[4] = 0x10;  // Differs in bit 35.
  EXPECT_EQ(CommonIp6PrefixLength(a, b), 35U);
  EXPECT_EQ(CommonIp6PrefixLength(a, a), 128U);
  for (const uint32_t length : {0U, 8U, 32U, 35U}) EXPECT_TRUE(Ipv6PrefixesMatch(a, b, length)) << length;
  for (const uint32_t length : {36U, 40U, 128U}) EXPECT_FALSE(Ipv6PrefixesMatch(a, b, length)) << length;
  EXPECT_TRUE(Ipv6PrefixesMatch(a, a, 128));
  // A length past the address is refused before anything is compared, also for equal addresses.
  EXPECT_FALSE(Ipv6PrefixesMatch(a, a, 129));
  EXPECT_FALSE(Ipv6PrefixesMatch(a, a, 136));

  const EFI_IPv6_ADDRESS zero{};
  const EFI_IPv6_ADDRESS loopback{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const EFI_IPv6_ADDRESS link_local{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56}};
  const EFI_IPv6_ADDRESS not_link_local{{0xFE, 0x80, 0, 1}};
  const EFI_IPv6_ADDRESS multicast{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_TRUE(IsIpv6AddressZero(zero));
  EXPECT_FALSE(IsIpv6AddressZero(loopback));
  EXPECT_TRUE(IsIpv6AddressLinkLocal(link_local));
  EXPECT_FALSE(IsIpv6AddressLinkLocal(not_link_local));
  EXPECT_TRUE(IsIpv6UsableUnicast(a));
  EXPECT_TRUE(IsIpv6UsableUnicast(link_local));
  for (const auto& unusable : {zero, loopback, multicast}) EXPECT_FALSE(IsIpv6UsableUnicast(unusable));
}

TEST(Ipv6Address, Texts) {
  struct Case {
    EFI_IPv6_ADDRESS address;
    std::u16string_view text;
  };
  const Case cases[] = {
      {{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}}, u"2001:DB8:0:0:1:0:0:1"},
      {{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56}}, u"FE80::5054:FF:FE12:3456"},
      {{}, u"::"},
      {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}, u"::1"},
      {{{0x20, 0x01, 0x0D, 0xB8}}, u"2001:DB8::"},
      // The first of two equal runs is shortened.
      {{{0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0}}, u"1::2:0:0:0"},
      {{{0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
       u"ABCD:ABCD:ABCD:ABCD:ABCD:ABCD:ABCD:ABCD"},
  };
  for (const Case& test : cases) {
    CHAR16 text[kIpv6TextSize];
    EXPECT_EQ(std::u16string_view(Must(FormatIpv6Text(test.address, text))), test.text);
  }
  CHAR16 short_text[2];
  EXPECT_STATUS(FormatIpv6Text(cases[3].address, short_text), EFI_BUFFER_TOO_SMALL);
}

// The shell's and the form's styles shorten the first run however short, and the shell keeps every group's zeros.
TEST(Ipv6Address, TextStyles) {
  struct Case {
    EFI_IPv6_ADDRESS address;
    std::u16string_view layer;
    std::u16string_view shell;
    std::u16string_view form;
  };
  const Case cases[] = {
      {{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5}},
       u"2001:DB8:0:1::5",
       u"2001:0DB8::0001:0000:0000:0000:0005",
       u"2001:DB8::1:0:0:0:5"},
      {{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x50, 0x56, 0xFF, 0xFE, 0xC0, 0, 1}},
       u"FE80::250:56FF:FEC0:1",
       u"FE80::0250:56FF:FEC0:0001",
       u"FE80::250:56FF:FEC0:1"},
      {{}, u"::", u"::", u"::"},
      {{{0x20, 0x01, 0x0D, 0xB8}}, u"2001:DB8::", u"2001:0DB8::", u"2001:DB8::"},
  };
  for (const Case& test : cases) {
    for (const auto& [style, expected] : {std::pair{kLayerIpv6Text, test.layer}, std::pair{kShellIpv6Text, test.shell},
                                          std::pair{kFormIpv6Text, test.form}}) {
      CHAR16 text[kIpv6TextSize];
      EXPECT_EQ(std::u16string_view(Must(FormatIpv6Text(test.address, text, style))), expected);
    }
  }
}

TEST(MacAddress, Text) {
  const uint8_t mac[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
  EXPECT_TRUE(Must(FormatMacText(mac, 0)) == u"525400123456");
  EXPECT_TRUE(Must(FormatMacText(mac, 0x2A)) == u"525400123456\\002A");
}

}  // namespace
}  // namespace lumvo::tests
