// The extension-header walk: the chain it records, the parameter problems a received chain draws, and the chains it
// drops because a header or option does not lie whole inside the datagram.
#include "network/ipv6/extension_headers.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "base/net/ip_headers.h"

namespace lumvo::tests {
namespace {

using network::ipv6::Ipv6ChainRules;
using network::ipv6::Ipv6ChainUse;
using network::ipv6::kNextHeaderInIpv6Header;
using network::ipv6::ValidateIp6ExtHeaders;

constexpr uint8_t kHopByHop = 0, kUdp = 17, kRouting = 43, kFragment = 44, kAuthentication = 51, kNone = 59,
                  kDestinationOptions = 60, kUnknown = 99;

struct Expected {
  uint8_t last_header;
  uint32_t length;
  uint32_t unfragmentable = 0;
  bool fragmented = false;
  uint32_t fragment_offset = 0;
  uint32_t former_header = kNextHeaderInIpv6Header;
};

struct Problem {
  uint8_t code;
  uint32_t pointer;
};

struct Case {
  const char* name;
  uint8_t first;
  std::vector<uint8_t> bytes;
  std::optional<Expected> chain;
  std::optional<Problem> problem = std::nullopt;
  Ipv6ChainUse use = Ipv6ChainUse::kReceived;
  bool multicast = false;
};

// Eight bytes of UDP header, as the data behind the headers.
const std::vector<uint8_t> kData(8, 0);

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> joined;
  for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

TEST(Ipv6ExtensionHeaders, RecordTheChainOrSayWhyNot) {
  const Case cases[] = {
      {"no headers", kUdp, kData, Expected{kUdp, 0}},
      {"hop-by-hop with padding", kHopByHop, Join({{kUdp, 0, 1, 4, 0, 0, 0, 0}, kData}), Expected{kUdp, 8, 8}},
      {"pad1 and a skippable option", kHopByHop, Join({{kUdp, 0, 0, 0x1F, 2, 0, 0, 0}, kData}), Expected{kUdp, 8, 8}},
      {"destination options before routing stay in front", kDestinationOptions,
       Join({{kRouting, 0, 1, 4, 0, 0, 0, 0}, {kUdp, 0, 0, 0, 0, 0, 0, 0}, kData}), Expected{kUdp, 16, 16}},
      {"destination options alone travel in fragments", kDestinationOptions, Join({{kUdp, 0, 1, 4, 0, 0, 0, 0}, kData}),
       Expected{kUdp, 8, 0}},
      {"a fragment ends the walk", kFragment, Join({{kUdp, 0, 0, 1, 0, 0, 0, 7}, kData}),
       Expected{kUdp, 8, 0, true, 0, kNextHeaderInIpv6Header}},
      {"a fragment behind destination options is found where it is", kDestinationOptions,
       Join({{kFragment, 0, 1, 4, 0, 0, 0, 0}, {kUdp, 0, 0, 1, 0, 0, 0, 7}, kData}), Expected{kUdp, 16, 0, true, 8, 0}},
      {"data behind a fragment header is not walked", kFragment,
       Join({{kHopByHop, 0, 0, 8, 0, 0, 0, 7}, {kUnknown, 9}}), Expected{kHopByHop, 8, 0, true, 0}},
      {"hop-by-hop after destination options", kDestinationOptions,
       Join({{kHopByHop, 0, 1, 4, 0, 0, 0, 0}, {kUdp, 0, 1, 4, 0, 0, 0, 0}, kData}), std::nullopt, Problem{1, 40}},
      {"a routing header with segments left", kRouting, Join({{kUdp, 0, 0, 1, 0, 0, 0, 0}, kData}), std::nullopt,
       Problem{0, 42}},
      {"an option that asks to be told", kHopByHop, Join({{kUdp, 0, 0x80, 4, 0, 0, 0, 0}, kData}), std::nullopt,
       Problem{2, 42}},
      {"an option that asks to be told, even by a group", kHopByHop, Join({{kUdp, 0, 1, 0, 0x81, 2, 0, 0}, kData}),
       std::nullopt, Problem{2, 44}, Ipv6ChainUse::kReceived, true},
      {"an option that groups do not answer", kHopByHop, Join({{kUdp, 0, 0xC0, 4, 0, 0, 0, 0}, kData}), std::nullopt,
       std::nullopt, Ipv6ChainUse::kReceived, true},
      {"an option that asks for a quiet drop", kHopByHop, Join({{kUdp, 0, 0x40, 4, 0, 0, 0, 0}, kData}), std::nullopt},
      {"an unknown next header first", kUnknown, kData, std::nullopt, Problem{1, 6}},
      {"an unknown next header behind one", kHopByHop, Join({{kUnknown, 0, 1, 4, 0, 0, 0, 0}, kData}), std::nullopt,
       Problem{1, 40}},
      {"a fragment whose data is not whole units",
       kFragment,
       {kUdp, 0, 0, 1, 0, 0, 0, 7, 1, 2, 3},
       std::nullopt,
       Problem{0, 4}},
      {"no next header", kNone, kData, std::nullopt},
      {"three destination options", kDestinationOptions,
       Join({{kDestinationOptions, 0, 1, 4, 0, 0, 0, 0},
             {kDestinationOptions, 0, 1, 4, 0, 0, 0, 0},
             {kUdp, 0, 1, 4, 0, 0, 0, 0},
             kData}),
       std::nullopt},
      {"two authentication headers", kAuthentication,
       Join({{kAuthentication, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {kUdp, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kData}),
       std::nullopt},
      // Lengths that leave the datagram: no read may pass its end.
      {"a header longer than the datagram", kHopByHop, {kUdp, 1, 1, 4, 0, 0, 0, 0}, std::nullopt},
      {"an option longer than its header", kHopByHop, Join({{kUdp, 0, 1, 9, 0, 0, 0, 0}, kData}), std::nullopt},
      {"an option's length byte past its header", kHopByHop, Join({{kUdp, 0, 1, 2, 0, 0, 0, 0x1F}, kData}),
       std::nullopt},
      {"a routing header cut short", kRouting, {kUdp, 0, 0}, std::nullopt},
      {"a fragment header cut short", kFragment, {kUdp, 0, 0, 1}, std::nullopt},
      {"a second fragment header once whole", kFragment, Join({{kUdp, 0, 0, 0, 0, 0, 0, 7}, kData}), std::nullopt,
       std::nullopt, Ipv6ChainUse::kReassembled},
      // A caller's headers end where they end; their options are the caller's business.
      {"sent headers end by length",
       kHopByHop,
       {kDestinationOptions, 0, 0x40, 4, 0, 0, 0, 0, 58, 0, 1, 4, 0, 0, 0, 0},
       Expected{58, 16, 8},
       std::nullopt,
       Ipv6ChainUse::kSent},
      {"sent headers that do not fit",
       kHopByHop,
       {kUdp, 1, 1, 4, 0, 0, 0, 0},
       std::nullopt,
       std::nullopt,
       Ipv6ChainUse::kSent},
      {"a quote cut inside its headers", kHopByHop, {kUdp, 1, 1, 4}, std::nullopt, std::nullopt, Ipv6ChainUse::kQuoted},
      {"a quote of an unknown protocol", kUnknown, {}, Expected{kUnknown, 0}, std::nullopt, Ipv6ChainUse::kQuoted},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const auto walk = ValidateIp6ExtHeaders(test.first, test.bytes,
                                            Ipv6ChainRules{.use = test.use, .multicast_destination = test.multicast});
    ASSERT_EQ(walk.chain.has_value(), test.chain.has_value());
    if (test.chain) {
      EXPECT_EQ(walk.chain->last_header, test.chain->last_header);
      EXPECT_EQ(walk.chain->length, test.chain->length);
      EXPECT_EQ(walk.chain->unfragmentable_length, test.chain->unfragmentable);
      EXPECT_EQ(walk.chain->fragmented, test.chain->fragmented);
      if (test.chain->fragmented) {
        EXPECT_EQ(walk.chain->fragment_offset, test.chain->fragment_offset);
        EXPECT_EQ(walk.chain->former_header_offset, test.chain->former_header);
      }
    }
    ASSERT_EQ(walk.problem.has_value(), test.problem.has_value());
    if (test.problem) {
      EXPECT_EQ(walk.problem->code, test.problem->code);
      EXPECT_EQ(walk.problem->pointer, test.problem->pointer);
    }
  }
}

// The protocols that some child takes count as known; others draw the unknown-header problem.
TEST(Ipv6ExtensionHeaders, AcceptWhatAChildTakes) {
  const auto takes_99 = [](const void*, uint8_t protocol) { return protocol == kUnknown; };
  const auto walk = ValidateIp6ExtHeaders(kUnknown, kData, {.accepted = takes_99});
  ASSERT_TRUE(walk.chain.has_value());
  EXPECT_EQ(walk.chain->last_header, kUnknown);
}

}  // namespace
}  // namespace lumvo::tests
