// Neighbor discovery messages: every option must lie inside the message, sizes come from the message alone, and an
// all-zero link address teaches nothing.
#include "network/ipv6/neighbor_messages.h"
#include "tests/hosted/network/ipv6/nd_support.h"

namespace lumvo::tests {
namespace {

using namespace network::ipv6;

constexpr LinkAddress kMac{0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

std::vector<uint8_t> Header(uint8_t type) { return {type, 0, 0, 0}; }

std::vector<uint8_t> PrefixOption(const char* prefix, uint8_t length, uint8_t flags, uint32_t valid,
                                  uint32_t preferred) {
  std::vector<uint8_t> option{kNdPrefixInformation, 4, length, flags};
  for (const uint32_t value : {valid, preferred, 0u}) {
    for (int shift = 24; shift >= 0; shift -= 8) option.push_back(static_cast<uint8_t>(value >> shift));
  }
  AppendAddress(option, Ip6(prefix));
  return option;
}

TEST(NdOptions, TakesOnlyOptionsThatFitTheirRules) {
  struct Case {
    const char* what;
    std::vector<uint8_t> options;
    bool accepted;
  };
  const Case cases[] = {
      {"none", {}, true},
      {"a link address", LinkOption(kNdSourceLinkAddress, kMac), true},
      {"an unknown type of one unit", {14, 1, 0, 0, 0, 0, 0, 0}, true},
      {"a link address of two units", {kNdSourceLinkAddress, 2, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      {"a prefix", PrefixOption("2001:db8::", 64, 0xC0, 1, 1), true},
      {"length 0", {14, 0, 0, 0, 0, 0, 0, 0}, false},
      {"a trailing byte", LinkOption(kNdSourceLinkAddress, kMac) + std::vector<uint8_t>{1}, false},
      {"an option past the end", {kNdSourceLinkAddress, 2, 1, 2, 3, 4, 5, 6}, false},
      {"an unknown type past the end", {9, 3, 0, 0, 0, 0, 0, 0}, false},
      {"a prefix of three units",
       {kNdPrefixInformation, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       false},
      {"an MTU of two units", {kNdMtu, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NdOptions::Parse(c.options).has_value(), c.accepted) << c.what;
  }
}

TEST(NdOptions, FindsLinkAddressesAndPrefixes) {
  const auto bytes = PrefixOption("2001:db8:1::", 64, 0xC0, 3600, 1800) + LinkOption(kNdSourceLinkAddress, kMac) +
                     LinkOption(kNdSourceLinkAddress, {9, 9, 9, 9, 9, 9}) + PrefixOption("fe80::", 64, 0x80, 0, 0);
  const NdOptions options = Must(NdOptions::Parse(bytes));
  // The first of a type counts, wherever it stands.
  EXPECT_EQ(options.LinkAddressOption(kNdSourceLinkAddress), kMac);
  EXPECT_EQ(options.LinkAddressOption(kNdTargetLinkAddress), std::nullopt);
  std::vector<NdPrefixInformation> prefixes;
  options.ForEachPrefix([&](const NdPrefixInformation& prefix) { prefixes.push_back(prefix); });
  ASSERT_EQ(prefixes.size(), 2u);
  EXPECT_EQ(prefixes[0].prefix_length, 64);
  EXPECT_TRUE(prefixes[0].on_link && prefixes[0].autonomous);
  EXPECT_EQ(prefixes[0].valid_lifetime, 3600u);
  EXPECT_EQ(prefixes[0].preferred_lifetime, 1800u);
  EXPECT_EQ(ToVector(Bytes(prefixes[0].prefix.Addr)), ToVector(Bytes(Ip6("2001:db8:1::").Addr)));
  EXPECT_TRUE(prefixes[1].on_link && !prefixes[1].autonomous);

  // An all-zero address would read as "not learned", so the option is as good as absent.
  const auto zero = LinkOption(kNdTargetLinkAddress, {});
  EXPECT_EQ(Must(NdOptions::Parse(zero)).LinkAddressOption(kNdTargetLinkAddress), std::nullopt);
}

TEST(NdMessages, ParseTheirFixedPartsAndRefuseShortOrCodedOnes) {
  auto advertisement = Header(kNeighborAdvertisementType) + std::vector<uint8_t>{0xA0, 0, 0, 0};
  AppendAddress(advertisement, Ip6("2001:db8::7"));
  const auto with_option = advertisement + LinkOption(kNdTargetLinkAddress, kMac);
  const auto parsed = Must(NeighborAdvertisement::Parse(with_option));
  EXPECT_TRUE(parsed.router && !parsed.solicited && parsed.override_flag);
  EXPECT_EQ(parsed.options.LinkAddressOption(kNdTargetLinkAddress), kMac);
  EXPECT_OK(NeighborAdvertisement::Parse(advertisement));

  std::vector<uint8_t> short_one(advertisement.begin(), advertisement.end() - 1);
  EXPECT_STATUS(NeighborAdvertisement::Parse(short_one), EFI_INVALID_PARAMETER);
  auto coded = advertisement;
  coded[1] = 1;
  EXPECT_STATUS(NeighborAdvertisement::Parse(coded), EFI_INVALID_PARAMETER);
  // A message is read as what it says it is, not as another type.
  EXPECT_STATUS(NeighborSolicitation::Parse(advertisement), EFI_INVALID_PARAMETER);

  const auto router = Header(kRouterAdvertisementType) +
                      std::vector<uint8_t>{64, 0xC0, 0x07, 0x08, 0, 0, 0x75, 0x30, 0, 0, 0x03, 0xE8} +
                      PrefixOption("2001:db8::", 64, 0xC0, 1, 1);
  const auto ra = Must(RouterAdvertisement::Parse(router));
  EXPECT_EQ(ra.current_hop_limit, 64);
  EXPECT_TRUE(ra.managed && ra.other_configuration);
  EXPECT_EQ(ra.router_lifetime, 0x0708);
  EXPECT_EQ(ra.reachable_time, 30000u);
  EXPECT_EQ(ra.retransmission_timer, 1000u);
}

TEST(NdMessages, RedirectTakesOnlyAOneUnitTargetAddress) {
  auto redirect = Header(kRedirectType) + std::vector<uint8_t>{0, 0, 0, 0};
  AppendAddress(redirect, Ip6("fe80::1"));
  AppendAddress(redirect, Ip6("2001:db8::9"));
  const auto parsed = Must(Redirect::Parse(redirect + LinkOption(kNdTargetLinkAddress, kMac)));
  EXPECT_EQ(ToVector(Bytes(parsed.destination.Addr)), ToVector(Bytes(Ip6("2001:db8::9").Addr)));
  const std::vector<uint8_t> long_option{kNdTargetLinkAddress, 2, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_STATUS(Redirect::Parse(redirect + long_option), EFI_INVALID_PARAMETER);
}

TEST(NdMessages, WrittenMessagesReadBack) {
  uint8_t buffer[64];
  ByteWriter solicit{MutableBytes(buffer)};
  ASSERT_OK(WriteNeighborSolicitation(solicit, Ip6("2001:db8::5"), &kMac));
  const Bytes solicitation = Must(solicit.Finish());
  EXPECT_EQ(solicitation.size(), NeighborSolicitation::kMinimumSize + kLinkAddressOptionSize);
  const auto parsed = Must(NeighborSolicitation::Parse(solicitation));
  EXPECT_EQ(parsed.options.LinkAddressOption(kNdSourceLinkAddress), kMac);

  ByteWriter dad{MutableBytes(buffer)};
  ASSERT_OK(WriteNeighborSolicitation(dad, Ip6("2001:db8::5"), nullptr));
  EXPECT_EQ(Must(dad.Finish()).size(), NeighborSolicitation::kMinimumSize);

  ByteWriter advertise{MutableBytes(buffer)};
  ASSERT_OK(WriteNeighborAdvertisement(advertise, NeighborAdvertisement::kOverrideFlag, Ip6("2001:db8::5"), kMac));
  const auto advertisement = Must(NeighborAdvertisement::Parse(Must(advertise.Finish())));
  EXPECT_TRUE(advertisement.override_flag && !advertisement.solicited && !advertisement.router);

  ByteWriter router{MutableBytes(buffer)};
  ASSERT_OK(WriteRouterSolicitation(router));
  EXPECT_EQ(ToVector(Must(router.Finish())), (std::vector<uint8_t>{133, 0, 0, 0, 0, 0, 0, 0}));

  ByteWriter cramped{MutableBytes(buffer).first(20)};
  EXPECT_STATUS(WriteNeighborSolicitation(cramped, Ip6("2001:db8::5"), nullptr), EFI_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace lumvo::tests
