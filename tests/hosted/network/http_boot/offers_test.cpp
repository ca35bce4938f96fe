// DHCP offers read, sorted into their eight kinds and chosen among, with the malformed ones dropped whole.
#include "network/http_boot/offers.h"

#include <gtest/gtest.h>

#include "base/net/dhcp_message.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace network::http_boot;

constexpr uint32_t kOffered = 0xC0000264;  // 192.0.2.100

std::vector<uint8_t> Option(uint8_t code, std::string_view data) {
  std::vector<uint8_t> bytes = {code, static_cast<uint8_t>(data.size())};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

struct Dhcp4Offer {
  uint32_t address = kOffered;
  std::vector<std::vector<uint8_t>> options;
  std::string file;
  size_t padding = 0;

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> options_bytes = {kDhcp4OptionMessageType, 1, kDhcp4Offer};
    for (const auto& option : options) options_bytes.insert(options_bytes.end(), option.begin(), option.end());
    options_bytes.push_back(kDhcp4OptionEnd);
    options_bytes.resize(options_bytes.size() + padding);
    std::array<uint8_t, 64> server_name{};
    std::array<uint8_t, 128> file_field{};
    std::ranges::copy(file, file_field.begin());
    const Dhcp4Message message{.operation = Dhcp4Message::kBootReply,
                               .your_address = address,
                               .server_name = server_name,
                               .file = file_field,
                               .options = options_bytes};
    std::vector<uint8_t> bytes(Dhcp4Message::kMinimumSize + options_bytes.size());
    ByteWriter writer(bytes);
    EXPECT_OK(message.Write(writer));
    return bytes;
  }
};

const auto kHttp = Option(kDhcp4OptionClassIdentifier, "HTTPClient");
const auto kDns = Option(kDhcp4OptionDnsServers, std::string("\xC0\x00\x02\x35", 4));
const auto kLiteralUri = Option(67, "http://192.0.2.1/grub.efi");
const auto kNameUri = Option(67, "http://boot.example/grub.efi");

TEST(OffersTest, EachOfferIsSortedByWhatItGives) {
  struct Row {
    const char* name;
    Dhcp4Offer offer;
    OfferType type;
  };
  const Row rows[] = {
      {"address and literal URI", {.options = {kHttp, kLiteralUri}}, kOfferIpUri},
      {"and name servers", {.options = {kHttp, kLiteralUri, kDns}}, kOfferIpUriDns},
      {"named URI and name servers", {.options = {kHttp, kNameUri, kDns}}, kOfferNameUriDns},
      {"address and name servers", {.options = {kDns}}, kOfferDnsOnly},
      {"address alone", {}, kOfferAddressOnly},
      {"named URI alone", {.address = 0, .options = {kHttp, kNameUri}}, kOfferProxyName},
      {"literal URI alone", {.address = 0, .options = {kHttp, kLiteralUri, kDns}}, kOfferProxyIp},
      {"address and named URI", {.options = {kHttp, kNameUri}}, kOfferNameUri},
      {"URI in the file field", {.options = {kHttp}, .file = "http://192.0.2.1/f.efi"}, kOfferIpUri},
      {"a class that only begins alike", {.options = {Option(60, "HTTPClient:Arch:00016"), kLiteralUri}}, kOfferIpUri},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto bytes = row.offer.Bytes();
    const Offer offer = Must(ReadDhcp4Offer(bytes));
    EXPECT_EQ(offer.type, row.type);
    // The record holds the packet as it came, in the slot's room.
    EXPECT_EQ(Load<uint32_t>(offer.packet, 0), kOfferPacketRoom);
    EXPECT_EQ(Load<uint32_t>(offer.packet, 4), bytes.size());
    EXPECT_TRUE(BytesEqual(Bytes(offer.packet).subspan(kPacketRecordHeader, bytes.size()), bytes));
  }
}

TEST(OffersTest, TheUriIsTerminatedInACopyAndThePacketStaysAsItCame) {
  // The URI fills its option, and the next option follows at once.
  Dhcp4Offer offer{.options = {kHttp, Option(67, "http://192.0.2.1/a.efi"), kDns}};
  const auto bytes = offer.Bytes();
  const Offer read = Must(ReadDhcp4Offer(bytes));
  EXPECT_EQ(read.Uri(), "http://192.0.2.1/a.efi");
  EXPECT_EQ(read.Uri().data()[read.Uri().size()], '\0');
  EXPECT_TRUE(BytesEqual(Bytes(read.packet).subspan(kPacketRecordHeader, bytes.size()), bytes));
  EXPECT_EQ(read.name_servers.size(), 4U);
}

TEST(OffersTest, MalformedAndUselessOffersAreNeverCached) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
    EFI_STATUS status;
  };
  auto truncated = Dhcp4Offer{.options = {kHttp, kLiteralUri}}.Bytes();
  truncated.resize(239);
  auto past_end = Dhcp4Offer{.options = {kHttp}}.Bytes();
  past_end.insert(past_end.end() - 1, {67, 40, 'h'});  // Claims 40 bytes where the packet has 2.
  past_end.pop_back();
  const Row rows[] = {
      {"shorter than the fixed part", truncated, EFI_INVALID_PARAMETER},
      {"an option past the end", past_end, EFI_INVALID_PARAMETER},
      {"empty boot file", Dhcp4Offer{.options = {kHttp, Option(67, "")}}.Bytes(), EFI_INVALID_PARAMETER},
      {"boot file of a zero", Dhcp4Offer{.options = {kHttp, Option(67, std::string(1, '\0'))}}.Bytes(),
       EFI_INVALID_PARAMETER},
      {"empty overload", Dhcp4Offer{.options = {Option(52, "")}}.Bytes(), EFI_INVALID_PARAMETER},
      {"short message size", Dhcp4Offer{.options = {Option(57, "\x05")}}.Bytes(), EFI_INVALID_PARAMETER},
      {"name servers of five bytes", Dhcp4Offer{.options = {Option(6, "abcde")}}.Bytes(), EFI_INVALID_PARAMETER},
      {"no name servers at all", Dhcp4Offer{.options = {Option(6, "")}}.Bytes(), EFI_INVALID_PARAMETER},
      {"no address and no URI", Dhcp4Offer{.address = 0, .options = {kDns}}.Bytes(), EFI_UNSUPPORTED},
      {"HTTP without a URI", Dhcp4Offer{.address = 0, .options = {kHttp}}.Bytes(), EFI_UNSUPPORTED},
      {"HTTP with a broken URI", Dhcp4Offer{.options = {kHttp, Option(67, "http://a@@b/")}}.Bytes(), EFI_UNSUPPORTED},
      {"longer than 1472 bytes", Dhcp4Offer{.options = {kHttp, kLiteralUri}, .padding = 1473 - 240 - 40}.Bytes(),
       EFI_BUFFER_TOO_SMALL},
  };
  for (const Row& row : rows) EXPECT_STATUS(ReadDhcp4Offer(row.bytes), row.status) << row.name;
}

std::vector<uint8_t> Dhcp6Option(uint16_t code, std::vector<uint8_t> data) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code),
                                static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> Advertisement(std::vector<std::vector<uint8_t>> options) {
  std::vector<uint8_t> bytes = {2, 0x12, 0x34, 0x56};
  for (const auto& option : options) bytes.insert(bytes.end(), option.begin(), option.end());
  return bytes;
}

TEST(OffersTest, Dhcp6AdvertisementsAreSortedAndCheckedLikewise) {
  const auto ia = Dhcp6Option(3, std::vector<uint8_t>(12, 1));
  const auto refused_ia = [] {
    auto data = std::vector<uint8_t>(12, 1);
    const auto status = Dhcp6Option(13, {0, 2, 'n', 'o'});  // NoAddrsAvail.
    data.insert(data.end(), status.begin(), status.end());
    return Dhcp6Option(3, data);
  }();
  std::vector<uint8_t> vendor = {0, 0, 1, 0x57, 0, 10};
  const auto http_class = [&] {
    auto data = vendor;
    const auto text = Text("HTTPClient");
    data.insert(data.end(), text.begin(), text.end());
    return Dhcp6Option(16, data);
  }();
  const auto dns = Dhcp6Option(23, std::vector<uint8_t>(16, 0x20));
  const auto named = Dhcp6Option(59, Text("http://boot.example/a.efi"));
  const auto literal = Dhcp6Option(59, Text("http://[2001:db8::1]/a.efi"));

  EXPECT_EQ(Must(ReadDhcp6Offer(Advertisement({ia, http_class, named, dns}))).type, kOfferNameUriDns);
  EXPECT_EQ(Must(ReadDhcp6Offer(Advertisement({ia, http_class, literal}))).type, kOfferIpUri);
  EXPECT_EQ(Must(ReadDhcp6Offer(Advertisement({http_class, literal}))).type, kOfferProxyIp);
  EXPECT_EQ(Must(ReadDhcp6Offer(Advertisement({refused_ia, http_class, named}))).type, kOfferProxyName);
  EXPECT_EQ(Must(ReadDhcp6Offer(Advertisement({ia, dns}))).type, kOfferDnsOnly);
  EXPECT_STATUS(ReadDhcp6Offer(Advertisement({refused_ia, dns})), EFI_UNSUPPORTED);
  EXPECT_STATUS(ReadDhcp6Offer(Advertisement({Dhcp6Option(3, std::vector<uint8_t>(11, 1))})), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(ReadDhcp6Offer(Advertisement({ia, Dhcp6Option(23, std::vector<uint8_t>(15, 1))})),
                EFI_INVALID_PARAMETER);
  // A status code too short for its value, and a class whose own length runs past its option.
  auto short_status = std::vector<uint8_t>(12, 1);
  const auto status_byte = Dhcp6Option(13, {0});
  short_status.insert(short_status.end(), status_byte.begin(), status_byte.end());
  EXPECT_STATUS(ReadDhcp6Offer(Advertisement({Dhcp6Option(3, short_status), dns})), EFI_INVALID_PARAMETER);
  auto overrun = vendor;
  overrun.back() = 40;
  const auto overrun_text = Text("HTTPClient");
  overrun.insert(overrun.end(), overrun_text.begin(), overrun_text.end());
  EXPECT_STATUS(ReadDhcp6Offer(Advertisement({ia, Dhcp6Option(16, overrun), named})), EFI_INVALID_PARAMETER);
  // Of a repeated option the last one counts, and one advertisement longer than a frame holds is never taken.
  EXPECT_EQ(Must(ReadDhcp6Offer(Advertisement({ia, http_class, literal, named}))).Uri(), "http://boot.example/a.efi");
  EXPECT_STATUS(ReadDhcp6Offer(Advertisement({ia, http_class, named, Dhcp6Option(60, std::vector<uint8_t>(1442))})),
                EFI_BUFFER_TOO_SMALL);
  auto cut = Advertisement({ia, http_class, named});
  cut.pop_back();
  EXPECT_STATUS(ReadDhcp6Offer(cut), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(ReadDhcp6Offer(std::vector<uint8_t>{2, 0}), EFI_INVALID_PARAMETER);
}

Offer OfType(OfferType type) {
  Offer offer = Must(ReadDhcp4Offer(Dhcp4Offer{}.Bytes()));
  offer.type = type;
  return offer;
}

TEST(OffersTest, TheChoiceFollowsTheOrderOfKinds) {
  struct Row {
    const char* name;
    std::vector<OfferType> offers;
    bool uri_from_path;
    std::optional<size_t> selected;
    uint8_t proxy;
    std::optional<size_t> uri_offer;
  };
  constexpr uint8_t kNone = OfferCache::kNoProxy;
  const Row rows[] = {
      {"address beside a literal URI", {kOfferAddressOnly, kOfferProxyIp}, false, 0, kOfferProxyIp, 1},
      {"a whole offer wins", {kOfferAddressOnly, kOfferProxyIp, kOfferNameUriDns}, false, 2, kNone, 2},
      {"type 0 before 1", {kOfferIpUriDns, kOfferIpUri}, false, 1, kNone, 1},
      {"name servers beside a named URI", {kOfferProxyName, kOfferDnsOnly}, false, 1, kOfferProxyName, 0},
      {"an address beside a named URI needs name servers", {kOfferAddressOnly, kOfferProxyName}, false, {}, kNone, {}},
      {"nothing to boot", {kOfferAddressOnly, kOfferDnsOnly}, false, {}, kNone, {}},
      {"a path's URI takes name servers first", {kOfferIpUriDns, kOfferDnsOnly}, true, 1, kNone, 1},
      {"a path's URI takes any address", {kOfferIpUri, kOfferProxyIp}, true, 0, kNone, 0},
      {"a path's URI needs an address", {kOfferProxyIp, kOfferProxyName}, true, {}, kNone, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    OfferCache cache;
    for (const OfferType type : row.offers) EXPECT_TRUE(cache.Take(OfType(type)));
    cache.ChooseDhcpOffer(row.uri_from_path);
    EXPECT_EQ(cache.ProxyType(), row.proxy);
    if (!row.selected) {
      EXPECT_EQ(cache.Selected(), nullptr);
      continue;
    }
    EXPECT_EQ(cache.Selected(), &cache.At(*row.selected));
    EXPECT_EQ(cache.UriOffer(), &cache.At(*row.uri_offer));
  }
}

TEST(OffersTest, TheCacheHoldsSixteenAndStartsAfreshWhenCleared) {
  OfferCache cache;
  for (size_t index = 0; index < OfferCache::kSlotCount; ++index) EXPECT_TRUE(cache.Take(OfType(kOfferIpUri)));
  EXPECT_FALSE(cache.Take(OfType(kOfferIpUri)));
  EXPECT_EQ(cache.size(), 16U);
  cache.ChooseDhcpOffer(false);
  EXPECT_EQ(cache.Selected(), &cache.At(0));
  cache.Clear();
  EXPECT_EQ(cache.size(), 0U);
  EXPECT_EQ(cache.Selected(), nullptr);
  EXPECT_EQ(cache.CountOf(kOfferIpUri), 0U);
  EXPECT_TRUE(cache.Take(OfType(kOfferAddressOnly)));
}

}  // namespace
}  // namespace lumvo::tests
