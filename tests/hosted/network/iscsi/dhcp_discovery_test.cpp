// What an information reply gives an IPv6 attempt: the name servers, the DHCP server and the target of the boot-file
// URL, and replies that are refused and leave the attempt as it was.
#include "network/iscsi/dhcp_discovery.h"

#include <string>
#include <vector>

#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

// The two addresses differ only in their last byte, 0x53 against 0x54, so a server copied into the
// wrong field fails its comparison.
constexpr uint8_t kServerA[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x53};
constexpr uint8_t kServerB[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x54};

// One DHCPv6 option before encoding. Reply takes the length on the wire from the size of data, so
// a row can make the contents wrong while the framing of the packet stays right.
struct Option {
  uint16_t code;
  std::vector<uint8_t> data;
};

// The bytes carry no terminating zero: the option's length alone marks where a URL ends.
std::vector<uint8_t> Text(std::string_view text) { return {text.begin(), text.end()}; }

// Copies the pieces into one owned buffer. The views may point at temporaries, such as the
// two-byte arrays below, because these live until the full expression with the call ends.
std::vector<uint8_t> Joined(std::initializer_list<Bytes> pieces) {
  std::vector<uint8_t> joined;
  for (const Bytes piece : pieces) joined.insert(joined.end(), piece.begin(), piece.end());
  return joined;
}

// A reply packet as the DHCP driver hands it to the callback.
std::vector<uint8_t> Reply(const std::vector<Option>& options) {
  std::vector<uint8_t> message = {7, 0x12, 0x34, 0x56};  // A reply and its transaction id.
  for (const Option& option : options) {
    // Code and length are two bytes each, high byte first: option 59 with 20 bytes of data begins
    // 0, 59, 0, 20.
    message.push_back(uint8_t(option.code >> 8));
    message.push_back(uint8_t(option.code));
    message.push_back(uint8_t(option.data.size() >> 8));
    message.push_back(uint8_t(option.data.size()));
    message.insert(message.end(), option.data.begin(), option.data.end());
  }
  // These 8 bytes are the Size and Length fields in front of the DHCP message. Both are in the
  // machine's own byte order and count the message without themselves: one option of 16 bytes
  // gives 4 + 4 + 16 = 24 in a packet of 32.
  std::vector<uint8_t> packet(8);
  const uint32_t length = static_cast<uint32_t>(message.size());
  std::memcpy(packet.data(), &length, 4);
  std::memcpy(packet.data() + 4, &length, 4);
  packet.insert(packet.end(), message.begin(), message.end());
  return packet;
}

// The driver's Parse: the options of the packet in their order, each pointing into it.
EFI_STATUS Parse(EFI_DHCP6_PROTOCOL*, const EFI_DHCP6_PACKET* packet, uint32_t* count,
                 EFI_DHCP6_PACKET_OPTION** options) {
  const uint8_t* area = packet->Dhcp6.Option;
  const size_t size = packet->Length - sizeof(EFI_DHCP6_HEADER);
  std::vector<EFI_DHCP6_PACKET_OPTION*> found;
  // Each step passes the 4 bytes of code and length and then the data, so an option of 32 bytes at
  // 0 puts the next one at 36. An empty option still advances by 4, which keeps the loop finite.
  for (size_t at = 0; at + 4 <= size; at += 4 + size_t((area[at + 2] << 8) | area[at + 3])) {
    found.push_back(reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(const_cast<uint8_t*>(area + at)));
  }
  // A caller whose array is too small gets the needed count and no pointers, so it can ask for the
  // count first and call again with room for it.
  if (found.size() > *count) {
    *count = static_cast<uint32_t>(found.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(found.begin(), found.end(), options);
  *count = static_cast<uint32_t>(found.size());
  return EFI_SUCCESS;
}

// The port and the name differ from those in the replies below, so a value that was taken over and
// one that was left alone can be told apart.
IscsiAttemptRecord Ipv6Attempt() {
  IscsiAttemptRecord attempt{};
  attempt.ip_mode = kIpModeIpv6;
  attempt.target_info_from_dhcp = 1;
  attempt.target_port = 1234;
  Must(SetFieldText(attempt.target_name, "iqn.2020-01.test:before"));
  return attempt;
}

TEST(IscsiDhcp6Discovery, AReplyGivesTheNameServersTheServerAndTheTargetOfItsUrl) {
  Machine machine;
  EFI_DHCP6_PROTOCOL dhcp{};
  // Parse is the only member that is set; the others stay null, so the code under test can call
  // nothing else of the protocol.
  dhcp.Parse = Parse;
  IscsiAttemptRecord attempt = Ipv6Attempt();
  // Option 23 lists the name servers at 16 bytes each, here 32 for two. Option 60 holds a
  // parameter behind its own two-byte length, {0, 16}. It names server B while the first name
  // server is A, so a mix-up of the two options would show.
  std::vector<uint8_t> packet = Reply({{23, Joined({BytesOf(kServerA), BytesOf(kServerB)})},
                                       {60, Joined({BytesOf(std::array<uint8_t, 2>{0, 16}), BytesOf(kServerB)})},
                                       {59, Text("iscsi:[2001:db8::10]::3261:1:iqn.2020-01.test:disk")}});
  ASSERT_EQ(ParseDhcp6BootUrl(&dhcp, &attempt, reinterpret_cast<EFI_DHCP6_PACKET*>(packet.data())), EFI_SUCCESS);
  EXPECT_TRUE(BytesEqual(BytesOf(attempt.primary_dns), BytesOf(kServerA)));
  EXPECT_TRUE(BytesEqual(BytesOf(attempt.secondary_dns), BytesOf(kServerB)));
  EXPECT_TRUE(BytesEqual(BytesOf(attempt.dhcp_server), BytesOf(kServerB)));
  const uint8_t target[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10};
  EXPECT_TRUE(BytesEqual(BytesOf(attempt.target_address), BytesOf(target)));
  EXPECT_EQ(attempt.target_port, 3261);
  // The LUN's number is stored high byte first, so 1 lands in the second byte.
  EXPECT_EQ(attempt.boot_lun[1], 1);
  EXPECT_EQ(FieldText(attempt.target_name), "iqn.2020-01.test:disk");
  // A bracketed address needs no lookup, so the mode stays 0; the host name below turns it to 1.
  EXPECT_EQ(attempt.dns_mode, 0);

  // Over IPv6 a server out of brackets is a host name, even one that starts with a digit.
  packet = Reply({{59, Text("iscsi:6target.test::::iqn.2020-01.test:disk")}});
  ASSERT_EQ(ParseDhcp6BootUrl(&dhcp, &attempt, reinterpret_cast<EFI_DHCP6_PACKET*>(packet.data())), EFI_SUCCESS);
  EXPECT_EQ(attempt.dns_mode, 1);
  EXPECT_EQ(FieldText(attempt.target_url), "6target.test");
  // The URL leaves its port empty. The attempt still held 3261 from the first reply, so 3260 shows
  // that the default replaces an earlier port.
  EXPECT_EQ(attempt.target_port, 3260);
}

TEST(IscsiDhcp6Discovery, ARefusedReplyLeavesTheAttemptAsItWas) {
  Machine machine;
  EFI_DHCP6_PROTOCOL dhcp{};
  dhcp.Parse = Parse;
  const std::vector<uint8_t> url = Text("iscsi:[2001:db8::10]::3261:1:iqn.2020-01.test:disk");
  // Most rows pair a faulty option with a good one. A good URL does not rescue a bad server
  // option: 20 bytes of name servers are no multiple of 16, and a server parameter must be 2 + 16
  // = 18 bytes, not 20 or 17. In the row with another scheme the name server is good and comes
  // first, so storing it before the URL is checked would change the attempt.
  const struct {
    const char* what;
    std::vector<Option> options;
    EFI_STATUS status;
  } rows[] = {
      {"name servers not in 16s", {{23, std::vector<uint8_t>(20)}, {59, url}}, EFI_UNSUPPORTED},
      {"no name server", {{23, {}}, {59, url}}, EFI_UNSUPPORTED},
      {"a server parameter of another length", {{60, std::vector<uint8_t>(20)}, {59, url}}, EFI_UNSUPPORTED},
      {"a server parameter cut short",
       {{60, Joined({BytesOf(std::array<uint8_t, 2>{0, 16}), BytesOf(kServerA).first(15)})}, {59, url}},
       EFI_UNSUPPORTED},
      {"no URL", {{23, Joined({BytesOf(kServerA)})}}, EFI_UNSUPPORTED},
      {"another scheme", {{23, Joined({BytesOf(kServerA)})}, {59, Text("http://[2001:db8::10]/disk")}}, EFI_NOT_FOUND},
      {"an unclosed bracket", {{59, Text("iscsi:[2001:db8::10::3261:1:iqn.2020-01.test:disk")}}, EFI_INVALID_PARAMETER},
      {"a port past 65535", {{59, Text("iscsi:[2001:db8::10]::65536:1:iqn.2020-01.test:disk")}}, EFI_INVALID_PARAMETER},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh attempt for each row keeps a change made by one reply out of the next comparison.
    IscsiAttemptRecord attempt = Ipv6Attempt();
    const IscsiAttemptRecord before = attempt;
    std::vector<uint8_t> packet = Reply(row.options);
    EXPECT_EQ(ParseDhcp6BootUrl(&dhcp, &attempt, reinterpret_cast<EFI_DHCP6_PACKET*>(packet.data())), row.status);
    // The whole record is compared, so a stray write to a field that no row is about fails too.
    EXPECT_TRUE(BytesEqual(BytesOf(attempt), BytesOf(before)));
  }
}

}  // namespace
}  // namespace lumvo::tests
