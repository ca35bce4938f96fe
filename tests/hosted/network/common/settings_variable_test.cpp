// The per-card settings blob: the bytes it is written as, the blobs it refuses whole, and the variable that keeps it,
// which is deleted rather than used in part.
#include "network/common/settings_variable.h"

#include "base/net/checksum.h"
#include "base/services/variable.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::tests {
namespace {

using namespace network::common;

const std::vector<uint8_t> kStatic = {0, 0, 0, 0};
const std::vector<uint8_t> kDhcp = {1, 0, 0, 0};
// 192.168.1.10/24.
const std::vector<uint8_t> kManualAddress = {192, 168, 1, 10, 255, 255, 255, 0};
const std::vector<uint8_t> kTwoAddresses = {192, 168, 1, 1, 192, 168, 1, 2};

std::vector<uint8_t> Build(SettingsFamily family, std::vector<SettingsItemData> items, uint32_t iaid = 0) {
  return ToVector(Must(SettingsVariableBlob::Build(family, items, iaid)));
}

// The blob with its checksum made right again, so that a test reaches the check behind it.
std::vector<uint8_t> Resummed(std::vector<uint8_t> blob, size_t checksum_offset = 0) {
  Store(MutableBytes(blob), checksum_offset, uint16_t{0});
  Store(MutableBytes(blob), checksum_offset, ChecksumField(ChecksumBlock(blob)));
  return blob;
}

// An IPv4 blob of records as given, {offset, size, type}, with data behind them.
std::vector<uint8_t> Ip4Blob(std::vector<std::array<uint32_t, 3>> records, std::vector<uint8_t> data) {
  std::vector<uint8_t> blob = {0, 0, static_cast<uint8_t>(records.size()), 0};
  for (const auto& [offset, size, type] : records) {
    const uint8_t record[12] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8), 0, 0};
    blob.insert(blob.end(), record, record + 4);
    for (const uint32_t field : {size, type}) {
      for (int shift = 0; shift < 32; shift += 8) blob.push_back(static_cast<uint8_t>(field >> shift));
    }
  }
  blob.insert(blob.end(), data.begin(), data.end());
  return Resummed(blob);
}

TEST(SettingsVariableBlob, WritesItemsInTypeOrderWithDataPackedFromTheEnd) {
  EXPECT_EQ(Build(SettingsFamily::kIpv4, {{Ip4Config2DataTypePolicy, kStatic}}),
            BytesOfHex("E9FF0100100000000400000001000000"
                       "00000000"));

  // Given out of order: the policy's record comes first and its data last.
  const auto blob = Build(SettingsFamily::kIpv4,
                          {{Ip4Config2DataTypeManualAddress, kManualAddress}, {Ip4Config2DataTypePolicy, kStatic}});
  ASSERT_EQ(blob.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 2, blob.begin() + 28), BytesOfHex("0200"
                                                                                  "240000000400000001000000"
                                                                                  "1C0000000800000002000000"));
  EXPECT_EQ(std::vector<uint8_t>(blob.begin() + 28, blob.end()), BytesOfHex("C0A8010AFFFFFF00"
                                                                            "00000000"));
  EXPECT_EQ(ChecksumBlock(blob), 0xFFFF);

  // IPv6 puts the IAID first and the checksum behind it.
  const auto six = Build(SettingsFamily::kIpv6, {{2, kDhcp}}, 0x12345678);
  ASSERT_EQ(six.size(), 24u);
  EXPECT_EQ(std::vector<uint8_t>(six.begin(), six.begin() + 4), BytesOfHex("78563412"));
  EXPECT_EQ(Load<uint16_t>(Bytes(six), 6), 1);
  EXPECT_EQ(std::vector<uint8_t>(six.begin() + 8, six.end()), BytesOfHex("140000000400000002000000"
                                                                         "01000000"));
  EXPECT_EQ(ChecksumBlock(six), 0xFFFF);
}

TEST(SettingsVariableBlob, ReadsBackWhatItWrote) {
  const std::vector<uint8_t> interface_id = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<uint8_t> manual_six(2 * 18, 0xFE);
  const std::vector<uint8_t> gateways_six(16, 0x20);
  const struct {
    SettingsFamily family;
    std::vector<SettingsItemData> items;
  } cases[] = {
      {SettingsFamily::kIpv4,
       {{Ip4Config2DataTypePolicy, kStatic},
        {Ip4Config2DataTypeManualAddress, kManualAddress},
        {Ip4Config2DataTypeGateway, std::span(kTwoAddresses).first(4)},
        {Ip4Config2DataTypeDnsServer, kTwoAddresses}}},
      {SettingsFamily::kIpv4, {}},
      {SettingsFamily::kIpv6, {{1, interface_id}, {2, kStatic}, {3, kDhcp}, {4, manual_six}, {5, gateways_six}}},
  };
  for (const auto& [family, items] : cases) {
    const auto blob = Build(family, items, 7);
    const auto parsed = Must(SettingsVariableBlob::Parse(family, blob));
    EXPECT_EQ(parsed.iaid(), family == SettingsFamily::kIpv6 ? 7u : 0u);
    ASSERT_EQ(parsed.items().size(), items.size());
    for (size_t index = 0; index < items.size(); ++index) {
      EXPECT_EQ(parsed.items()[index].type, items[index].type);
      EXPECT_EQ(ToVector(parsed.items()[index].data), ToVector(items[index].data));
    }
  }
}

TEST(SettingsVariableBlob, RefusesWholeABlobWithAnyFault) {
  std::vector<uint8_t> flipped = Build(SettingsFamily::kIpv4, {{Ip4Config2DataTypePolicy, kStatic}});
  flipped[17] ^= 0x01;
  std::vector<uint8_t> miscounted = Build(SettingsFamily::kIpv4, {{Ip4Config2DataTypePolicy, kStatic}});
  miscounted[2] = 2;
  const std::vector<uint8_t> policy_then_gateway = {0, 0, 0, 0, 10, 0, 2, 1};
  const struct {
    const char* fault;
    std::vector<uint8_t> blob;
  } cases[] = {
      {"a flipped byte", flipped},
      {"a count past the end", Resummed(miscounted)},
      {"too short for its header", {0xFF, 0xFF, 0}},
      {"interface information", Ip4Blob({{16, 4, 0}}, kStatic)},
      {"an unknown type", Ip4Blob({{16, 4, 5}}, kStatic)},
      {"a type twice", Ip4Blob({{28, 4, 1}, {28, 4, 1}}, kStatic)},
      {"policy 2", Ip4Blob({{16, 4, 1}}, {2, 0, 0, 0})},
      {"a policy of 8 bytes", Ip4Blob({{16, 8, 1}}, kManualAddress)},
      {"a manual address of 12 bytes", Ip4Blob({{16, 12, 2}}, std::vector<uint8_t>(12, 1))},
      {"a gateway of 6 bytes", Ip4Blob({{16, 6, 3}}, std::vector<uint8_t>(6, 1))},
      {"an empty DNS list", Ip4Blob({{16, 0, 4}}, {})},
      {"data past the end", Ip4Blob({{16, 8, 3}}, {10, 0, 2, 1})},
      {"an offset that wraps", Ip4Blob({{16, 0xFFFFFFF4, 3}}, {10, 0, 2, 1})},
      {"data over the records", Ip4Blob({{4, 4, 3}, {24, 4, 1}}, policy_then_gateway)},
  };
  for (const auto& [fault, blob] : cases) {
    EXPECT_STATUS(SettingsVariableBlob::Parse(SettingsFamily::kIpv4, blob), EFI_VOLUME_CORRUPTED) << fault;
  }
  // The records may lie anywhere behind the records, in any order.
  EXPECT_OK(
      SettingsVariableBlob::Parse(SettingsFamily::kIpv4, Ip4Blob({{28, 4, 3}, {32, 4, 1}}, {10, 0, 2, 1, 0, 0, 0, 0})));
  // An IPv4 blob is too short for the IPv6 header, and IPv6 types beyond 4 are unknown to IPv4.
  EXPECT_STATUS(SettingsVariableBlob::Parse(SettingsFamily::kIpv6, Build(SettingsFamily::kIpv4, {})),
                EFI_VOLUME_CORRUPTED);
  EXPECT_STATUS(SettingsVariableBlob::Parse(SettingsFamily::kIpv4, Ip4Blob({{16, 16, 6}}, std::vector<uint8_t>(16, 1))),
                EFI_VOLUME_CORRUPTED);
}

TEST(SettingsVariableBlob, WritesOnlyWhatItWouldRead) {
  EXPECT_STATUS(SettingsVariableBlob::Build(SettingsFamily::kIpv4, std::vector<SettingsItemData>{{0, kStatic}}),
                EFI_INVALID_PARAMETER);
  EXPECT_STATUS(
      SettingsVariableBlob::Build(SettingsFamily::kIpv4, std::vector<SettingsItemData>{{1, kStatic}, {1, kDhcp}}),
      EFI_INVALID_PARAMETER);
  // So many servers that the policy, at the end, lies beyond what an offset can say.
  const std::vector<uint8_t> servers(20000 * 4, 10);
  EXPECT_STATUS(SettingsVariableBlob::Build(SettingsFamily::kIpv4,
                                            std::vector<SettingsItemData>{{Ip4Config2DataTypePolicy, kStatic},
                                                                          {Ip4Config2DataTypeDnsServer, servers}}),
                EFI_BAD_BUFFER_SIZE);
}

class SettingsVariable : public testing::Test {
 protected:
  static constexpr const char16_t* kName = u"525400123456";

  std::vector<SettingsItemData> Loaded(EFI_STATUS expected = EFI_SUCCESS) {
    std::vector<SettingsItemData> taken;
    copies_.clear();
    EXPECT_STATUS(LoadIp4SettingsVariable(kName,
                                          [&](const SettingsItemData& item) {
                                            copies_.push_back(ToVector(item.data));
                                            taken.push_back({item.type, {}});
                                          }),
                  expected);
    for (size_t index = 0; index < taken.size(); ++index) taken[index].data = copies_[index];
    return taken;
  }

  bool Stored() const { return ReadVariableToPool(kName, EFI_IP4_CONFIG2_PROTOCOL::kGuid).Status() != EFI_NOT_FOUND; }

  Machine machine_;
  std::vector<std::vector<uint8_t>> copies_;
};

TEST_F(SettingsVariable, KeepsTheItemsUnderTheMacTextAndTheProtocolsGuid) {
  Loaded(EFI_NOT_FOUND);
  ASSERT_OK(SaveIp4SettingsVariable(kName, std::vector<SettingsItemData>{{Ip4Config2DataTypePolicy, kDhcp}}));
  uint32_t attributes = 0;
  const Buffer stored = Must(ReadVariableToPool(kName, EFI_IP4_CONFIG2_PROTOCOL::kGuid, &attributes));
  EXPECT_EQ(attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);
  EXPECT_EQ(stored.size(), 20u);

  ASSERT_OK(SaveIp4SettingsVariable(kName, std::vector<SettingsItemData>{{Ip4Config2DataTypePolicy, kStatic},
                                                                         {Ip4Config2DataTypeGateway, kTwoAddresses}}));
  const auto items = Loaded();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].type, Ip4Config2DataTypePolicy);
  EXPECT_EQ(ToVector(items[1].data), kTwoAddresses);

  // The IPv6 variable of the same card is another.
  uint32_t iaid = 0;
  EXPECT_STATUS(LoadIp6SettingsVariable(kName, iaid, [](const SettingsItemData&) {}), EFI_NOT_FOUND);
  ASSERT_OK(SaveIp6SettingsVariable(kName, 0xA1B2C3D4, std::vector<SettingsItemData>{{2, kDhcp}}));
  size_t count = 0;
  ASSERT_OK(LoadIp6SettingsVariable(kName, iaid, [&](const SettingsItemData&) { ++count; }));
  EXPECT_EQ(iaid, 0xA1B2C3D4);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(Loaded().size(), 2u);
}

TEST_F(SettingsVariable, DeletesABlobThatFailsItsChecksAndGivesNothingOfIt) {
  const auto good =
      Build(SettingsFamily::kIpv4, {{Ip4Config2DataTypePolicy, kDhcp}, {Ip4Config2DataTypeDnsServer, kTwoAddresses}});
  std::vector<uint8_t> flipped = good;
  flipped.back() ^= 0x80;
  std::vector<uint8_t> type_zero = good;
  type_zero[24] = 0;  // The second record's type, the DNS list's.
  for (const auto& bad : {flipped, Resummed(type_zero), Resummed([&] {
                            auto miscounted = good;
                            miscounted[2] = 200;
                            return miscounted;
                          }())}) {
    ASSERT_OK(WriteVariable(kName, EFI_IP4_CONFIG2_PROTOCOL::kGuid, 3, bad));
    EXPECT_TRUE(Loaded(EFI_NOT_FOUND).empty());
    EXPECT_FALSE(Stored());
  }
}

}  // namespace
}  // namespace lumvo::tests
