// The target that DHCP names: every field of the root path and the boot-file URL, and refusals that leave the
// attempt as it was.
#include "network/iscsi/root_path.h"

#include <string>
#include <vector>

#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

// Sets the port, the address, the LUN and the name to values that no case expects. A field the
// parser forgets to write, such as a default port or a zero LUN, then shows as a leftover.
IscsiAttemptRecord Configured(uint8_t mode) {
  IscsiAttemptRecord attempt{};
  attempt.ip_mode = mode;
  attempt.target_port = 1234;
  attempt.target_address[0] = 198;
  attempt.boot_lun[7] = 9;
  Must(SetFieldText(attempt.target_name, "iqn.2020-01.test:before"));
  return attempt;
}

TEST(IscsiRootPath, TakesEachFieldOfARootPathOrABootUrl) {
  Machine machine;
  struct Case {
    std::string_view text;
    RootPathKind kind;
    uint8_t mode;
    std::vector<uint8_t> address;  // Its first bytes; empty for a host name.
    std::string_view host;
    uint16_t port;
    std::vector<uint8_t> lun;
    std::string_view name;
  };
  // The fields are server, protocol, port, LUN and target name. An empty port means 3260 and an
  // empty LUN means zero. "1-2" fills two levels of two bytes each, giving 0, 1, 0, 2. The name is
  // the rest of the text, so it may hold colons itself, and it is stored in lower case. Protocol 6
  // is TCP.
  const Case cases[] = {
      {"iscsi:192.168.1.10::::iqn.2020-01.test:disk",
       RootPathKind::kDhcp4RootPath,
       kIpModeIpv4,
       {192, 168, 1, 10},
       "",
       3260,
       {0, 0, 0, 0, 0, 0, 0, 0},
       "iqn.2020-01.test:disk"},
      {"iscsi:192.0.2.10:6:3261:1:IQN.2020-01.Test:Disk:A",
       RootPathKind::kDhcp4RootPath,
       kIpModeIpv4,
       {192, 0, 2, 10},
       "",
       3261,
       {0, 1, 0, 0, 0, 0, 0, 0},
       "iqn.2020-01.test:disk:a"},
      {"iscsi:target.test:::1-2:iqn.2020-01.test:disk",
       RootPathKind::kDhcp4RootPath,
       kIpModeIpv4,
       {},
       "target.test",
       3260,
       {0, 1, 0, 2, 0, 0, 0, 0},
       "iqn.2020-01.test:disk"},
      {"iscsi:[2001:db8::10]::3261:1:iqn.2020-01.test:disk",
       RootPathKind::kDhcp6BootUrl,
       kIpModeIpv6,
       {0x20, 0x01, 0x0d, 0xb8},
       "",
       3261,
       {0, 1, 0, 0, 0, 0, 0, 0},
       "iqn.2020-01.test:disk"},
      {"iscsi:[fe80::2]::3261::iqn.2020-01.test:disk",
       RootPathKind::kDhcp6BootUrl,
       kIpModeIpv6,
       {0xfe, 0x80},
       "",
       3261,
       {0, 0, 0, 0, 0, 0, 0, 0},
       "iqn.2020-01.test:disk"},
      // Over DHCPv6 a server without brackets is a name, digits or not.
      {"iscsi:6target::::iqn.2020-01.test:disk",
       RootPathKind::kDhcp6BootUrl,
       kIpModeIpv6,
       {},
       "6target",
       3260,
       {0, 0, 0, 0, 0, 0, 0, 0},
       "iqn.2020-01.test:disk"},
  };
  for (const Case& c : cases) {
    IscsiAttemptRecord attempt = Configured(c.mode);
    ASSERT_OK(ApplyIscsiRootPath(c.text, c.kind, attempt)) << c.text;
    // An empty expected address marks a host name, and then the lookup must be switched on. With a
    // literal address it must be off.
    EXPECT_EQ(attempt.dns_mode, c.address.empty()) << c.text;
    if (!c.address.empty()) {
      // Compares only the bytes listed, so a case can give the start of an IPv6 address.
      EXPECT_TRUE(std::equal(c.address.begin(), c.address.end(), attempt.target_address)) << c.text;
    }
    // For a literal address the expected host is empty, so no text may be left in the URL field.
    EXPECT_EQ(FieldText(attempt.target_url), c.host) << c.text;
    EXPECT_EQ(attempt.target_port, c.port) << c.text;
    EXPECT_EQ(std::vector<uint8_t>(std::begin(attempt.boot_lun), std::end(attempt.boot_lun)), c.lun) << c.text;
    EXPECT_EQ(FieldText(attempt.target_name), c.name) << c.text;
  }
}

TEST(IscsiRootPath, AMalformedTextLeavesTheAttemptAsItWas) {
  Machine machine;
  const std::string long_host(kLongestHostName + 1, 'h');
  // Four characters and 220 more make 224, one past the longest iSCSI name.
  const std::string long_name = "iqn." + std::string(220, 'n');
  // Text that is not an iSCSI path, or has nothing after the prefix, is not found. A bad field is
  // an invalid parameter: a protocol other than 6, a port above 65535 or with a letter, an empty
  // server or name, five digits in one LUN level, an octet above 255, or an open bracket. An eui
  // name of the wrong length is a protocol error.
  const std::pair<std::string, EFI_STATUS> cases[] = {
      {"iscsi:", EFI_NOT_FOUND},
      {"http://192.0.2.10/", EFI_NOT_FOUND},
      {"iscsi:192.0.2.10:17:::iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10:7:::iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10::65536::iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10::32a::iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10::::", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10:::", EFI_INVALID_PARAMETER},
      {"iscsi::::1:iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10:::12345:iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.300::::iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:[2001:db8::10::::iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:" + long_host + "::::iqn.2020-01.test:disk", EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10::::" + long_name, EFI_INVALID_PARAMETER},
      {"iscsi:192.0.2.10::::eui.1234", EFI_PROTOCOL_ERROR},
  };
  for (const auto& [text, status] : cases) {
    IscsiAttemptRecord attempt = Configured(kIpModeIpv4);
    // Taken afresh for each case, so a change made by one text cannot hide in the next.
    const IscsiAttemptRecord before = attempt;
    EXPECT_STATUS(ApplyIscsiRootPath(text, RootPathKind::kDhcp4RootPath, attempt), status) << text;
    // Compares the whole record. In the last cases the server is valid and only the name is bad,
    // so a parser that stored fields as it went would have changed the address by then.
    EXPECT_TRUE(BytesEqual(BytesOf(attempt), BytesOf(before))) << text;
  }
}

}  // namespace
}  // namespace lumvo::tests
