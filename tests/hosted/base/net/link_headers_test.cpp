// The Ethernet header, its 802.1Q tag and ARP packets against frames built byte by byte, and the ones they refuse.
#include "base/net/link_headers.h"

#include "tests/hosted/base/net/refused_headers.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

constexpr EthernetAddress kOwnMac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};

// A broadcast ARP request from 10.0.2.15 for 10.0.2.2, padded to the shortest frame; and a tagged header of VLAN 100,
// priority 5, drop eligible, over ARP.
const auto kArpFrame = BytesOfHex(
    "ffffffffffff525400123456080600010800060400015254001234560a00020f0000000000000a000202"
    "000000000000000000000000000000000000");
const auto kTaggedHeader = BytesOfHex("ffffffffffff5254001234568100b0640806");

TEST(EthernetHeader, ParsesAnUntaggedFrameAndItsArpRequest) {
  ByteReader reader(kArpFrame);
  const EthernetHeader header = Must(EthernetHeader::Parse(reader));
  EXPECT_EQ(reader.Position(), EthernetHeader::kSize);
  EXPECT_TRUE(header.IsBroadcast() && header.IsMulticast());
  EXPECT_EQ(header.source, kOwnMac);
  EXPECT_FALSE(header.vlan.has_value());
  EXPECT_EQ(header.ether_type, kEtherTypeArp);

  const ArpPacket arp = Must(ArpPacket::Parse(reader));
  EXPECT_EQ(reader.Remaining(), 18U);  // The padding stays unread.
  EXPECT_EQ(arp.operation, ArpPacket::kRequest);
  EXPECT_EQ(arp.sender_hardware, kOwnMac);
  EXPECT_EQ(arp.sender_protocol, 0x0A00020FU);
  EXPECT_EQ(arp.target_hardware, EthernetAddress{});
  EXPECT_EQ(arp.target_protocol, 0x0A000202U);

  std::vector<uint8_t> written(EthernetHeader::kSize + ArpPacket::kSize);
  ByteWriter writer(written);
  ASSERT_OK(header.Write(writer));
  ASSERT_OK(arp.Write(writer));
  EXPECT_EQ(ToVector(Must(writer.Finish())), std::vector(kArpFrame.begin(), kArpFrame.begin() + 42));
}

TEST(EthernetHeader, ReadsTheTagAndThePayloadTypeBehindIt) {
  ByteReader reader(kTaggedHeader);
  const EthernetHeader header = Must(EthernetHeader::Parse(reader));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(header.HeaderLength(), EthernetHeader::kTaggedSize);
  ASSERT_TRUE(header.vlan.has_value());
  EXPECT_EQ(header.vlan->priority, 5);
  EXPECT_TRUE(header.vlan->drop_eligible);
  EXPECT_EQ(header.vlan->vlan_id, 100);
  EXPECT_EQ(header.ether_type, kEtherTypeArp);

  uint8_t written[EthernetHeader::kTaggedSize];
  ByteWriter writer(written);
  ASSERT_OK(header.Write(writer));
  EXPECT_EQ(ToVector(Must(writer.Finish())), kTaggedHeader);

  for (const VlanTag bad : {VlanTag{.priority = 8}, VlanTag{.vlan_id = 0x1000}}) {
    EthernetHeader tagged = header;
    tagged.vlan = bad;
    ByteWriter refused(written);
    EXPECT_STATUS(tagged.Write(refused), EFI_INVALID_PARAMETER);
  }
}

TEST(EthernetHeader, RefusesCutHeadersWithoutConsuming) {
  for (const auto& [bytes, keep] : {std::pair{kArpFrame, size_t{13}}, std::pair{kTaggedHeader, size_t{17}}}) {
    ByteReader reader(Bytes(bytes).first(keep), EFI_END_OF_FILE);
    EXPECT_STATUS(EthernetHeader::Parse(reader), EFI_END_OF_FILE) << keep;
    EXPECT_EQ(reader.Position(), 0U);
  }
}

TEST(ArpPacket, RefusesWhatIsNotIpv4OverEthernet) {
  const RefusedHeader cases[] = {
      {"token ring hardware", 1, 6, 28, EFI_INVALID_PARAMETER},
      {"IPv6 protocol", 2, 0x86, 28, EFI_INVALID_PARAMETER},
      {"hardware length 8", 4, 8, 28, EFI_INVALID_PARAMETER},
      {"protocol length 16", 5, 16, 28, EFI_INVALID_PARAMETER},
      {"reverse request", 7, 3, 28, EFI_INVALID_PARAMETER},
      {"operation 0", 7, 0, 28, EFI_INVALID_PARAMETER},
      {"cut in the target address", 0, 0, 27, EFI_END_OF_FILE},
  };
  ExpectRefused<ArpPacket>(Bytes(kArpFrame).subspan(EthernetHeader::kSize), cases);

  uint8_t written[ArpPacket::kSize];
  ByteWriter writer(written);
  EXPECT_STATUS(ArpPacket{.operation = 3}.Write(writer), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lumvo::tests
