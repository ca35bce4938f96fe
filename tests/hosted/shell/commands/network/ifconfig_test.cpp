// ifconfig against a fake interface: what it lists, what it sets through the settings protocol, and that a wrong line
// sets nothing.
#include "base/net/address.h"
#include "tests/hosted/shell/commands/network/fake_interface.h"
#include "tests/support/shell/running_shell.h"

namespace lumvo::tests {
namespace {

// The rule opens and closes a listing, so it stands twice in the expected text below. For an
// interface that is not found, only the closing one follows the message.
const std::string kSeparator = "\n-----------------------------------------------------------------\n";

class Ifconfig : public testing::Test {
 protected:
  // Raw bytes in the order in which they are written, to compare with what a set recorded. One
  // call can hold several addresses back to back: a station with its mask, or two servers, is
  // eight bytes.
  std::vector<uint8_t> Address(std::initializer_list<uint8_t> bytes) { return bytes; }
  // The fake records each set as a data type and its bytes, so a policy is compared by the bytes
  // of the whole enum value, not by its number.
  std::vector<uint8_t> PolicyBytes(EFI_IP4_CONFIG2_POLICY policy) { return ToVector(BytesOf(policy)); }

  RunningShell shell;
  // It is built from the shell, so it has to be declared after it. Members are destroyed in
  // reverse order, so the shell is still there when the interface goes.
  FakeInterface eth0{shell};
};

TEST_F(Ifconfig, RefusesWrongLinesAndSetsNothing) {
  // Each entry is a line to type, the whole output expected and the status it leaves. The same
  // message can stand for two faults: a missing option and a static with too few addresses both
  // lack a "config option".
  shell.Check({
      {"ifconfig", "Flags lack. Please type 'ifConfig -?' for help info.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -l -r", "ifconfig: Parameters conflict.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -s eth0 dhcp -l", "ifconfig: Parameters conflict.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -c", "The option '-c' is unsupported now.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -x", "ifconfig: Invalid argument - '-x'\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -s", "Lack interface name.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -s eth0", "Lack interface config option.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -s eth9 dhcp", "Invalid interface name.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -s eth0 static 192.0.2.6 255.255.255.0", "Lack interface config option.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig -s eth0 static 192.0.2 255.255.255.0 192.0.2.1", "Invalid ipv4 address: '192.0.2'\n",
       SHELL_INVALID_PARAMETER},
      {"ifconfig -s eth0 static 192.0.2.6 255.255.255.0/33 192.0.2.1", "Invalid ipv4 address: '255.255.255.0/33'\n",
       SHELL_INVALID_PARAMETER},
      {"ifconfig -s eth0 dns 192.0.2.53 192.0.2.256", "Invalid ipv4 address: '192.0.2.256'\n", SHELL_INVALID_PARAMETER},
  });
  // A gateway that is the subnet, its broadcast, another subnet's host, or no address.
  for (const char* gateway : {"192.0.2.0", "192.0.2.255", "198.51.100.1", "0.0.0.0", "255.255.255.255", "192.0.2.1x"}) {
    shell.Check({{std::string("ifconfig -s eth0 static 192.0.2.6 255.255.255.0 ") + gateway,
                  std::string("Invalid gateway address: '") + gateway + "'\n", SHELL_INVALID_PARAMETER}});
  }
  // Nothing clears the record within this test, so this covers every line above, those with a bad
  // gateway included.
  EXPECT_TRUE(eth0.sets.empty());
  EXPECT_EQ(Ipv4ToHost(eth0.settings.station), 0xC0000205U);
}

TEST_F(Ifconfig, ListsEveryInterfaceOrTheNamedOne) {
  eth0.settings.dns_servers = {{{192, 0, 2, 53}}, {{198, 51, 100, 53}}};
  // The neighbouring literals are joined first, and the std::string in front makes the + work. The
  // two routes are the interface's own subnet, reached without a gateway, and the default route,
  // whose zero mask matches any address.
  const std::string listing =
      kSeparator +
      "\nname         : eth0\n"
      "Media State  : Media present\n"
      "policy       : static\n"
      "mac addr     : 52:54:00:12:34:56\n"
      "\nipv4 address : 192.0.2.5"
      "\nsubnet mask  : 255.255.255.0"
      "\ndefault gateway: 192.0.2.1"
      "\n  Routes (2 entries):\n"
      "    Entry[0]\n     Subnet : 192.0.2.0\n     Netmask: 255.255.255.0\n     Gateway: 0.0.0.0\n"
      "    Entry[1]\n     Subnet : 0.0.0.0\n     Netmask: 0.0.0.0\n     Gateway: 192.0.2.1\n"
      "\nDNS server   : \n     192.0.2.53\n     198.51.100.53\n" +
      kSeparator;
  // With a single interface, naming it changes nothing in the text. A wrong name is reported but
  // still ends in success under -l, whereas -s fails on it with an invalid parameter.
  shell.Check({
      {"ifconfig -l", listing, SHELL_SUCCESS},
      {"ifconfig -l eth0", listing, SHELL_SUCCESS},
      {"ifconfig -l eth9", "Invalid interface name.\n" + kSeparator, SHELL_SUCCESS},
  });
  eth0.settings.media = EFI_NO_MEDIA;
  EXPECT_TRUE(shell.Run("ifconfig -l").contains("Media State  : Media disconnected\n"));
  // Only EFI_NO_MEDIA reads as disconnected. Another error makes the state unknown, and the
  // listing goes on to the policy, which is why the string checked below spans both lines.
  eth0.settings.media = EFI_DEVICE_ERROR;
  eth0.settings.policy = Ip4Config2PolicyDhcp;
  const std::string unknown = shell.Run("ifconfig -l");
  EXPECT_TRUE(unknown.contains("Media State  : Media state unknown\npolicy       : dhcp\n")) << unknown;
  // The interfaces cannot be read while they are not running.
  eth0.settings.started = false;
  shell.Check({{"ifconfig -l", "", SHELL_NOT_FOUND}});
}

TEST_F(Ifconfig, WalksTheSettingsSkippingWhatRepeatsOrConflicts) {
  // A skipped word does not take its arguments along. After dhcp, static conflicts and is dropped
  // alone, so its three addresses are read as commands and each is reported as unknown. Words are
  // matched by case, so Dhcp is unknown too, and permanent ends the walk: the dhcp after it is
  // neither reported nor set.
  shell.Check({
      {"ifconfig -s eth0 dhcp static 1.2.3.4 255.0.0.0 1.0.0.1",
       "Conflict commands. Bad command static is skipped.\n"
       "Unknown commands. Bad command 1.2.3.4 is skipped.\n"
       "Unknown commands. Bad command 255.0.0.0 is skipped.\n"
       "Unknown commands. Bad command 1.0.0.1 is skipped.\n",
       SHELL_SUCCESS},
      {"ifconfig -s eth0 dhcp dhcp", "Duplicate commands. Bad command dhcp is skipped.\n", SHELL_SUCCESS},
      {"ifconfig -s eth0 Dhcp permanent dhcp",
       "Unknown commands. Bad command Dhcp is skipped.\n"
       "The option 'PERMANENT' is unsupported now.\n",
       SHELL_SUCCESS},
  });
  // The first two lines set the policy once each and the third sets nothing, which makes two. The
  // outer parentheses keep the macro from splitting its arguments at the commas within the braces.
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){{Ip4Config2DataTypePolicy, PolicyBytes(Ip4Config2PolicyDhcp)},
                                            {Ip4Config2DataTypePolicy, PolicyBytes(Ip4Config2PolicyDhcp)}}));
}

TEST_F(Ifconfig, SetsAnAddressItsGatewayAndServers) {
  // The address is taken only a second after it is set, so the command has to wait for it before
  // it goes on to the gateway.
  eth0.address_delay = Seconds(1);
  EXPECT_EQ(RunToPrompt(shell,
                        "ifconfig -s eth0 static 192.0.2.6 255.255.255.0 192.0.2.254 dns 192.0.2.53 "
                        "198.51.100.53"),
            "");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  // The order matters as much as the values: the policy turns static before an address is given by
  // hand, and the gateway follows the address it belongs to. Both servers go in one set, since a
  // second set would replace the list.
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){
                           {Ip4Config2DataTypePolicy, PolicyBytes(Ip4Config2PolicyStatic)},
                           {Ip4Config2DataTypeManualAddress, Address({192, 0, 2, 6, 255, 255, 255, 0})},
                           {Ip4Config2DataTypeGateway, Address({192, 0, 2, 254})},
                           {Ip4Config2DataTypeDnsServer, Address({192, 0, 2, 53, 198, 51, 100, 53})},
                       }));
  // The events of the wait are gone with it.
  constexpr std::u16string_view kLine = u"ifconfig -s eth0 static 192.0.2.6 255.255.255.0 192.0.2.254";
  // Two runs are compared with each other, so what the first one leaves for good does not count,
  // but anything lost in each run does.
  const size_t pool = PoolAfterRunning(shell, kLine);
  EXPECT_EQ(PoolAfterRunning(shell, kLine), pool);

  // dns alone clears the list; on /31 any gateway other than no address and the broadcast will do.
  eth0.sets.clear();
  eth0.address_delay = 0;
  shell.Check({{"ifconfig -s eth0 dns", "", SHELL_SUCCESS},
               {"ifconfig -s eth0 static 192.0.2.6 255.255.255.254 198.51.100.1", "", SHELL_SUCCESS}});
  // The record holds the sets of both lines: the first is the empty server list, and the last is
  // the gateway of the static line.
  EXPECT_EQ(eth0.sets.front(), (std::pair{Ip4Config2DataTypeDnsServer, std::vector<uint8_t>()}));
  EXPECT_TRUE(eth0.settings.dns_servers.empty());
  EXPECT_EQ(eth0.sets.back(), (std::pair{Ip4Config2DataTypeGateway, Address({198, 51, 100, 1})}));
}

TEST_F(Ifconfig, SaysWhenTheInterfaceRefuses) {
  // Without a delay value the address is never taken, so the wait has to end by itself and report
  // the failure.
  eth0.address_delay = std::nullopt;
  EXPECT_EQ(RunToPrompt(shell, "ifconfig -s eth0 static 192.0.2.6 255.255.255.0 192.0.2.1"),
            "Failed to set address.\n");
  EXPECT_EQ(shell.LastError(), SHELL_ACCESS_DENIED);
  // It was not given the gateway of an address that it never took.
  EXPECT_EQ(eth0.sets.back().first, Ip4Config2DataTypeManualAddress);
  // Now the set itself is refused, which gives another message than an address that never arrives,
  // but the same status. None of these lines gets as far as waiting for an address.
  eth0.refuse_sets = true;
  shell.Check({
      {"ifconfig -s eth0 dhcp", "ifconfig: Access denied.\n", SHELL_ACCESS_DENIED},
      {"ifconfig -s eth0 dns 192.0.2.53", "ifconfig: Access denied.\n", SHELL_ACCESS_DENIED},
      {"ifconfig -r", "ifconfig: Access denied.\n", SHELL_ACCESS_DENIED},
  });
}

TEST_F(Ifconfig, SurvivesEveryFailedAllocation) {
  constexpr std::u16string_view kLines[] = {
      u"ifconfig -l", u"ifconfig -s eth0 static 192.0.2.6 255.255.255.0 192.0.2.1 dns 192.0.2.53"};
  // A plain command goes first and its result is dropped, so that anything the shell takes once
  // and keeps is not charged to the lines under test.
  Ignore(LeakUnderFailedAllocations(shell, u"echo hello"));
  // The line is turned into UTF-8 because a narrow stream cannot print a char16_t view.
  for (const std::u16string_view line : kLines) EXPECT_EQ(LeakUnderFailedAllocations(shell, line), 0U) << Utf8(line);
}

TEST_F(Ifconfig, RenewsByDhcpAndTheNamedInterfaceEvenWhereItWasOnDhcp) {
  eth0.settings.policy = Ip4Config2PolicyDhcp;
  shell.Check({{"ifconfig -r", "", SHELL_SUCCESS}});
  // Without a name, an interface that is already on DHCP just gets the same policy set again.
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){{Ip4Config2DataTypePolicy, PolicyBytes(Ip4Config2PolicyDhcp)}}));
  eth0.sets.clear();
  shell.Check(
      {{"ifconfig -r eth0", "", SHELL_SUCCESS}, {"ifconfig -r eth9", "Invalid interface name.\n", SHELL_SUCCESS}});
  // With a name, it goes to static and back, so that the second set is a real change even where
  // DHCP was in force. The unknown eth9 adds no set, and its message still comes with success.
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){{Ip4Config2DataTypePolicy, PolicyBytes(Ip4Config2PolicyStatic)},
                                            {Ip4Config2DataTypePolicy, PolicyBytes(Ip4Config2PolicyDhcp)}}));
}

}  // namespace
}  // namespace lumvo::tests
