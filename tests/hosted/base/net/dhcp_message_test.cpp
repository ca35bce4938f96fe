// DHCPv4 messages against offers and acknowledgements built byte by byte: the fixed part, the options walked within
// their fields and the overloaded ones, and the messages whose options leave their fields.
#include "base/net/dhcp_message.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// A reply of transaction 0x11223344 with the broadcast flag, giving 10.0.2.15 from 10.0.2.2 to 52:54:00:12:34:56; the
// server-name and file fields as given, then the cookie and the options.
std::vector<uint8_t> Reply(std::string_view options, std::string_view server_name = "", std::string_view file = "") {
  auto bytes = BytesOfHex("020106001122334400008000000000000a00020f0a00020200000000525400123456");
  bytes.resize(Dhcp4Message::kFixedSize - Dhcp4Message::kServerNameSize - Dhcp4Message::kFileSize);
  auto field = BytesOfHex(server_name);
  field.resize(Dhcp4Message::kServerNameSize);
  bytes.insert(bytes.end(), field.begin(), field.end());
  field = BytesOfHex(file);
  field.resize(Dhcp4Message::kFileSize);
  bytes.insert(bytes.end(), field.begin(), field.end());
  const auto rest = BytesOfHex(std::string("63825363").append(options));
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

// An offer: message type, server, lease of an hour, mask, router, two DNS servers, the end.
const auto kOffer = Reply(
    "350102"
    "36040a000202"
    "330400000e10"
    "0104ffffff00"
    "03040a000202"
    "06080a0002030a000204"
    "ff");

// Each option as code and data, in the order of the walk.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Walk(const Dhcp4Message& message) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> walked;
  Dhcp4Options options(message);
  while (const auto option = Must(options.Next())) walked.emplace_back(option->Code(), ToVector(option->Data()));
  return walked;
}

TEST(Dhcp4Message, ParsesAnOfferAndWritesItBack) {
  ByteReader reader(kOffer);
  const Dhcp4Message offer = Must(Dhcp4Message::Parse(reader));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(offer.operation, Dhcp4Message::kBootReply);
  EXPECT_EQ(offer.hardware_length, 6);
  EXPECT_EQ(offer.transaction_id, 0x11223344U);
  EXPECT_TRUE(offer.IsBroadcast());
  EXPECT_EQ(offer.your_address, 0x0A00020FU);
  EXPECT_EQ(offer.server_address, 0x0A000202U);
  EXPECT_EQ(offer.client_hardware[5], 0x56);

  const auto walked = Walk(offer);
  ASSERT_EQ(walked.size(), 6U);
  EXPECT_EQ(walked[0], std::pair(uint8_t{kDhcp4OptionMessageType}, std::vector<uint8_t>{kDhcp4Offer}));
  EXPECT_EQ(walked[5], std::pair(uint8_t{kDhcp4OptionDnsServers}, BytesOfHex("0a0002030a000204")));
  EXPECT_EQ(Must(CountDhcp4Options(offer)), 6U);
  // Options are views of the message, so that a caller can point at them where they lie.
  const auto dns = Must(FindDhcp4Option(offer, kDhcp4OptionDnsServers));
  ASSERT_TRUE(dns.has_value());
  EXPECT_EQ(dns->bytes.data(), kOffer.data() + kOffer.size() - 11);
  EXPECT_FALSE(Must(FindDhcp4Option(offer, kDhcp4OptionHostName)).has_value());

  std::vector<uint8_t> written(kOffer.size());
  ByteWriter writer(written);
  ASSERT_OK(offer.Write(writer));
  EXPECT_EQ(written, kOffer);
}

TEST(Dhcp4Message, WalksOverloadedFieldsAfterTheOptions) {
  struct Case {
    const char* name;
    std::string_view overload;
    std::vector<uint8_t> codes;
  };
  // The file field holds the server identifier, a pad and the mask; the server-name field the DNS servers, ending
  // without an end option.
  const Case cases[] = {
      {"file and server name", "340103", {53, 52, 54, 1, 6}},
      {"file", "340101", {53, 52, 54, 1}},
      {"server name", "340102", {53, 52, 6}},
      {"none", "", {53}},
  };
  for (const Case& test : cases) {
    const auto bytes = Reply(std::string("350105").append(test.overload).append("0000ff"), "06040a000203",
                             "36040a000202000104ffffff00ff0604ffffffff");
    ByteReader reader(bytes);
    std::vector<uint8_t> codes;
    for (const auto& [code, data] : Walk(Must(Dhcp4Message::Parse(reader)))) codes.push_back(code);
    EXPECT_EQ(codes, test.codes) << test.name;
  }
}

TEST(Dhcp4Message, RefusesOptionsThatLeaveTheirField) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"a length byte past the end", Reply("350105"
                                           "06")},
      {"DNS servers longer than the reply", Reply("350105"
                                                  "06080a000203")},
      {"a giant length", Reply("06ff0a000203")},
      {"an option leaving the file", Reply("340101", "", std::string(252, '0').append("0604"))},
      {"an option leaving the server name", Reply("340102ff", std::string(122, '0').append("0c0441"))},
      {"an overload of two bytes", Reply("34020101")},
      {"an overload of nothing", Reply("340100")},
      {"an overload of a field that does not exist", Reply("340104")},
      {"a repeated overload", Reply("340101340102")},
  };
  for (const Case& test : cases) {
    ByteReader reader(test.bytes);
    const Dhcp4Message message = Must(Dhcp4Message::Parse(reader));
    EXPECT_STATUS(CountDhcp4Options(message), EFI_INVALID_PARAMETER) << test.name;
    EXPECT_STATUS(FindDhcp4Option(message, kDhcp4OptionEnd), EFI_INVALID_PARAMETER) << test.name;
  }
  // An overload inside an overloaded field names nothing more.
  const auto nested = Reply("340101", "0604ffffffff", "340102");
  ByteReader reader(nested);
  EXPECT_EQ(Must(CountDhcp4Options(Must(Dhcp4Message::Parse(reader)))), 2U);
}

TEST(Dhcp4Message, RefusesABadFixedPart) {
  auto wrong_cookie = kOffer;
  wrong_cookie[Dhcp4Message::kFixedSize] = 0x99;
  auto long_hardware = kOffer;
  long_hardware[2] = 17;
  for (const auto& bytes : {wrong_cookie, long_hardware, std::vector(kOffer.begin(), kOffer.begin() + 239)}) {
    ByteReader reader(bytes);
    EXPECT_STATUS(Dhcp4Message::Parse(reader), EFI_INVALID_PARAMETER);
    EXPECT_EQ(reader.Position(), 0U);
  }
}

TEST(Dhcp4Message, WritesADiscoverWithItsOptions) {
  uint8_t options_bytes[32];
  ByteWriter options_writer(options_bytes);
  const uint8_t discover[] = {kDhcp4Discover};
  const uint8_t requests[] = {kDhcp4OptionSubnetMask, kDhcp4OptionRouter, kDhcp4OptionDnsServers};
  ASSERT_OK(WriteDhcp4Option(options_writer, kDhcp4OptionMessageType, discover));
  ASSERT_OK(WriteDhcp4Option(options_writer, kDhcp4OptionParameterRequestList, requests));
  options_writer.Write(uint8_t{kDhcp4OptionEnd});
  const uint8_t no_fields[Dhcp4Message::kFileSize] = {};
  const Dhcp4Message message{.hardware_type = 1,
                             .hardware_length = 6,
                             .transaction_id = 0x11223344,
                             .flags = Dhcp4Message::kBroadcastFlag,
                             .client_hardware = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56},
                             .server_name = Bytes(no_fields).first(Dhcp4Message::kServerNameSize),
                             .file = no_fields,
                             .options = Must(options_writer.Finish())};
  std::vector<uint8_t> written(Dhcp4Message::kMinimumSize + 9);
  ByteWriter writer(written);
  ASSERT_OK(message.Write(writer));
  ByteReader reader(written);
  const Dhcp4Message parsed = Must(Dhcp4Message::Parse(reader));
  EXPECT_EQ(parsed.operation, Dhcp4Message::kBootRequest);
  EXPECT_TRUE(parsed.IsBroadcast());
  EXPECT_EQ(Walk(parsed), (std::vector<std::pair<uint8_t, std::vector<uint8_t>>>{{53, {1}}, {55, {1, 3, 6}}}));

  const std::vector<uint8_t> too_long(256);
  EXPECT_STATUS(WriteDhcp4Option(options_writer, kDhcp4OptionHostName, too_long), EFI_INVALID_PARAMETER);
  EXPECT_STATUS(WriteDhcp4Option(options_writer, kDhcp4OptionPad, {}), EFI_INVALID_PARAMETER);
  Dhcp4Message short_file = message;
  short_file.file = short_file.server_name;
  EXPECT_STATUS(short_file.Write(writer), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lumvo::tests
