// ifconfig6 against a fake interface: what it lists, what it sets through the settings protocol, the words it skips,
// and the lines it refuses before anything is set.
#include "tests/hosted/shell/commands/network/fake_interface6.h"

namespace lumvo::tests {
namespace {

// Runs ifconfig6 lines in a shell that has one interface, eth0, and compares the text printed, the
// shell's status and the raw sets that reached the interface. A test first shapes the fake through
// its settings, manual_outcome or refuse_sets, then runs its lines. Every test has a new shell and
// interface, but within a test both carry over from line to line, so sets keeps growing until it
// is cleared.
const std::string kSeparator = "-----------------------------------------------------------------";
const std::string kHint = "Hint: Please type 'IfConfig6 -?' for help info.\n";

class Ifconfig6 : public testing::Test {
 protected:
  // The bytes of a value as they lie in memory, which is the form in which SetData logs them.
  template <class Value>
  static std::vector<uint8_t> BytesFor(const Value& value) {
    return ToVector(BytesOf(value));
  }
  // Packs the entries one behind the other, as a single set of several manual addresses carries
  // them. The false is the anycast flag.
  static std::vector<uint8_t> ManualBytes(std::initializer_list<std::pair<EFI_IPv6_ADDRESS, uint8_t>> entries) {
    std::vector<uint8_t> bytes;
    for (const auto& [address, prefix] : entries) {
      const auto entry = BytesFor(EFI_IP6_CONFIG_MANUAL_ADDRESS{address, false, prefix});
      bytes.insert(bytes.end(), entry.begin(), entry.end());
    }
    return bytes;
  }

  // Declared before the interface, which is built on it and must be gone before the shell is.
  RunningShell shell;
  FakeInterface6 eth0{shell};
};

TEST_F(Ifconfig6, RefusesWrongLinesAndSetsNothing) {
  const std::string bad_flag =
      "Invalid command. Bad command ifconfig6 is skipped.\n"
      "Hint: Incorrect option or arguments. Please type 'IfConfig6 -?' for help info.\n";
  shell.Check({
      {"ifconfig6", "Flags lack. Please type 'IfConfig6 -?' for help info.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig6 -x", bad_flag, SHELL_INVALID_PARAMETER},
      {"ifconfig6 -l -r", "Flags conflict. Please type 'IfConfig6 -?' for help info.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s", "Lack interface name.\nUsage: IfConfig6 -s <Name> \nExample: IfConfig6 -s eth0 auto\n",
       SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s eth0", "Lack interface config option.\n" + kHint, SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s eth9 auto",
       "Invalid interface name.\nHint: Use {IfConfig6 -l} to check existing interface names.\n",
       SHELL_INVALID_PARAMETER},
      // An id of more than eight bytes, or with a character that is not a digit.
      {"ifconfig6 -s eth0 id 00:11:zz", "", SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s eth0 id 1:2:3:4:5:6:7:8:9", "", SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s eth0 id", "", SHELL_INVALID_PARAMETER},
      // A count that is not a number, that 32 bits cannot hold, or that is missing.
      {"ifconfig6 -s eth0 dad x", "", SHELL_ACCESS_DENIED},
      {"ifconfig6 -s eth0 dad 4294967296", "", SHELL_ACCESS_DENIED},
      {"ifconfig6 -s eth0 dad", "", SHELL_ACCESS_DENIED},
  });
  // SetData logs a call before it looks at the type, so an empty log shows that not even an
  // unsupported set got through.
  EXPECT_TRUE(eth0.sets.empty());
}

TEST_F(Ifconfig6, ListsEveryInterfaceOrTheNamedOne) {
  // Without a server GetData answers EFI_NOT_FOUND, so one is given for the listing to show.
  eth0.settings.dns_servers = {Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 0x53})};
  // Everything but the server comes from the defaults of Interface6Settings. The first route has a
  // zero gateway and is shown as leading to "::"; the second has a zero destination and prefix,
  // the default route "::/0".
  const std::string listing = kSeparator +
                              "\nname         : eth0\n"
                              "policy       : manual\n"
                              "dad xmits    : 1\n"
                              "mac addr     : 52:54:00:12:34:56\n"
                              "\nhost addr    : \n"
                              "FE80::5054:00FF:FE12:3456/64\n"
                              "2001:0DB8::0005/64\n"
                              "\ndns server   : \n"
                              "2001:0DB8::0053\n"
                              "\nroute table  : \n"
                              "FE80::/64 >> ::\n"
                              "::/0 >> 2001:0DB8::0001\n" +
                              kSeparator + "\n";
  // With a single interface both forms must give the same listing. An unknown name is reported,
  // yet the closing separator and the success stay.
  shell.Check({
      {"ifconfig6 -l", listing, SHELL_SUCCESS},
      {"ifconfig6 -l eth0", listing, SHELL_SUCCESS},
      {"ifconfig6 -l eth9",
       "Invalid interface name.\nHint: Use {IfConfig6 -l} to check existing interface names.\n" + kSeparator + "\n",
       SHELL_SUCCESS},
  });
  eth0.settings.policy = Ip6ConfigPolicyAutomatic;
  // No id was set before, so the first listing has no such line; now it follows the transmits.
  eth0.settings.interface_id = EFI_IP6_CONFIG_INTERFACE_ID{{0xFF, 0xDD, 0x88, 0x66, 0xCC, 1, 2, 3}};
  const std::string automatic = shell.Run("ifconfig6 -l");
  // Only the lines that changed are looked for, as the rest was compared in full above.
  EXPECT_TRUE(
      automatic.contains("policy       : automatic\ndad xmits    : 1\ninterface id : FF:DD:88:66:CC:01:02:03\n"))
      << automatic;
  // An interface that is not running cannot be read.
  eth0.settings.started = false;
  // GetData answers EFI_NOT_STARTED whatever the type, and the command turns that into
  // SHELL_NOT_FOUND.
  shell.Check({{"ifconfig6 -l", "Get data of the interface information Not started\n", SHELL_NOT_FOUND}});
}

TEST_F(Ifconfig6, SetsThePolicyAndRefusesManualSettingsAfterAuto) {
  // Words take effect from left to right: "auto" has already been set when the word after it is
  // refused.
  shell.Check({
      {"ifconfig6 -s eth0 auto host 2001:db8::1",
       "The IP address is not configurable when the policy is Ip6ConfigPolicyAutomatic.\n", SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s eth0 auto gw 2001:db8::1",
       "The gateway address is not configurable when the policy is Ip6ConfigPolicyAutomatic.\n",
       SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s eth0 auto dns 2001:db8::1",
       "The DNS server address is not configurable when the policy is Ip6ConfigPolicyAutomatic.\n",
       SHELL_INVALID_PARAMETER},
      // Skipped words still leave the line a success.
      {"ifconfig6 -s eth0 auto man auto bogus",
       "Conflict commands. Bad command man is skipped.\n" + kHint +
           "Duplicate commands. Bad command auto is skipped.\n" + kHint +
           "Unknown commands. Bad command bogus is skipped.\n" + kHint,
       SHELL_SUCCESS},
  });
  const auto automatic = BytesFor(Ip6ConfigPolicyAutomatic);
  // One policy set from each of the four lines, as the second "auto" of the last line is skipped.
  // The parentheses keep the commas of the list from splitting the macro's arguments.
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){{Ip6ConfigDataTypePolicy, automatic},
                                            {Ip6ConfigDataTypePolicy, automatic},
                                            {Ip6ConfigDataTypePolicy, automatic},
                                            {Ip6ConfigDataTypePolicy, automatic}}));
}

TEST_F(Ifconfig6, SetsAddressesGatewaysServersIdAndTransmits) {
  // SetData now answers EFI_NOT_READY, so the command has to wait about a second for its event
  // before it goes on to the gateway.
  eth0.manual_outcome = ManualOutcome::kTakenLater;
  EXPECT_EQ(RunToPrompt(shell,
                        "ifconfig6 -s eth0 man host 2001:DB8::6/64 2001:db8::7 gw 2001:DB8::1 dns 2001:db8::53/64 "
                        "2001:db8::54 id ff:dd:88:66:cc:1:2 dad 3"),
            "");
  // RunToPrompt gives back only the output, so the status is asked for separately.
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  const EFI_IPv6_ADDRESS kDns = Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 0x53});
  const EFI_IPv6_ADDRESS kDns2 = Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 0x54});
  // The sets come in the order of the words on the line. Both servers go in one set of bare
  // addresses, so the "/64" given with the first is gone.
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){
                           {Ip6ConfigDataTypePolicy, BytesFor(Ip6ConfigPolicyManual)},
                           // No prefix is 0, for the layer to choose.
                           {Ip6ConfigDataTypeManualAddress, ManualBytes({{Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 6}), 64},
                                                                         {Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 7}), 0}})},
                           {Ip6ConfigDataTypeGateway, BytesFor(Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 1}))},
                           {Ip6ConfigDataTypeDnsServer, BytesFor(std::array{kDns, kDns2})},
                           // Bytes not given are 0.
                           {Ip6ConfigDataTypeAltInterfaceId, {0xFF, 0xDD, 0x88, 0x66, 0xCC, 1, 2, 0}},
                           {Ip6ConfigDataTypeDupAddrDetectTransmits, BytesFor(uint32_t{3})},
                       }));
}

// An address that detection drops is named; the wait ends at five seconds and one more for each solicitation.
TEST_F(Ifconfig6, SaysWhichAddressesWereNotTaken) {
  // Neither address is added, but 2001:db8::5 is among the interface's addresses from the start,
  // so only 2001:db8::9 is missing afterwards. It is named with a prefix of 64 although the line
  // gave none, and the line still succeeds.
  eth0.manual_outcome = ManualOutcome::kDuplicate;
  EXPECT_EQ(RunToPrompt(shell, "ifconfig6 -s eth0 man host 2001:DB8::5/64 2001:db8::9"),
            "Failed to configure IPv6 address: 2001:0DB8::0009/64\n");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);

  // The event never comes, so only the command's own time limit ends the wait.
  eth0.manual_outcome = ManualOutcome::kNever;
  // Three solicitations make 5 + 3 = 8 seconds, which the two bounds below enclose.
  eth0.settings.dad_transmits = 3;
  const uint64_t start = shell.Now();
  EXPECT_EQ(RunToPrompt(shell, "ifconfig6 -s eth0 host 2001:db8::6 gw 2001:db8::1"),
            "Manual address configuration failed. Please retry.\n");
  EXPECT_EQ(shell.LastError(), SHELL_ACCESS_DENIED);
  EXPECT_GE(shell.Now() - start, Seconds(8));
  EXPECT_LT(shell.Now() - start, Seconds(9));
  // The manual address is the last set, so the gateway after it on the line was not tried.
  EXPECT_EQ(eth0.sets.back().first, Ip6ConfigDataTypeManualAddress);

  // 429 solicitations are 434 seconds, which a sum in 32 bits of 100 ns units would wrap to four and a half.
  eth0.settings.dad_transmits = 429;
  const uint64_t long_start = shell.Now();
  std::string output = shell.Run("ifconfig6 -s eth0 host 2001:db8::6");
  // RunToPrompt gives up after 120 seconds, too soon for a wait of 434, so the loop is repeated
  // here with a longer limit.
  for (const uint64_t end = shell.Now() + Seconds(500); !shell.IsAtPrompt() && shell.Now() < end;) {
    output += shell.Reply("");
  }
  EXPECT_EQ(output, "Manual address configuration failed. Please retry.\n");
  // A wrapped sum would end the wait after about 4.5 seconds and fail here.
  EXPECT_GE(shell.Now() - long_start, Seconds(434));
}

TEST_F(Ifconfig6, GoesOnAfterASettingThatLacksItsAddresses) {
  // "gw" is followed by another command word instead of an address, so it alone is skipped and
  // "dns" is still carried out. The status reports the error all the same.
  shell.Check({
      {"ifconfig6 -s eth0 gw dns 2001:db8::53", "Lack arguments. Bad command gw is skipped.\n" + kHint,
       SHELL_INVALID_PARAMETER},
      {"ifconfig6 -s eth0 host", "Lack arguments. Bad command host is skipped.\n" + kHint, SHELL_INVALID_PARAMETER},
  });
  // Only the servers of the first line were set. The count is asserted because the next line reads
  // the first entry.
  ASSERT_EQ(eth0.sets.size(), 1U);
  EXPECT_EQ(eth0.sets[0].first, Ip6ConfigDataTypeDnsServer);
}

TEST_F(Ifconfig6, SaysWhenTheInterfaceRefuses) {
  // SetData fails before it logs or changes anything, while GetData still works, so the interface
  // is found by its name.
  eth0.refuse_sets = true;
  shell.Check({
      {"ifconfig6 -s eth0 gw 2001:db8::1", "Gateway address configuration failed. Please check the argument.\n",
       SHELL_ACCESS_DENIED},
      {"ifconfig6 -s eth0 dns 2001:db8::53", "", SHELL_ACCESS_DENIED},
      {"ifconfig6 -s eth0 man", "", SHELL_ACCESS_DENIED},
      {"ifconfig6 -r", "ifconfig6: Access denied.\n", SHELL_ACCESS_DENIED},
  });
}

TEST_F(Ifconfig6, ResetsToAutomaticAndTheNamedInterfaceThroughManual) {
  const auto manual = BytesFor(Ip6ConfigPolicyManual), automatic = BytesFor(Ip6ConfigPolicyAutomatic);
  // Without a name the policy goes straight to automatic, in a single set.
  shell.Check({{"ifconfig6 -r", "", SHELL_SUCCESS}});
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){{Ip6ConfigDataTypePolicy, automatic}}));
  // Cleared so that the comparison below holds only what the named reset sends.
  eth0.sets.clear();
  shell.Check(
      {{"ifconfig6 -r eth0", "", SHELL_SUCCESS},
       {"ifconfig6 -r eth9", "Invalid interface name.\nHint: Use {IfConfig6 -l} to check existing interface names.\n",
        SHELL_SUCCESS}});
  // The named reset passes through manual first. The line for eth9 adds nothing, although it ends
  // as a success.
  EXPECT_EQ(eth0.sets, (decltype(eth0.sets){{Ip6ConfigDataTypePolicy, manual}, {Ip6ConfigDataTypePolicy, automatic}}));
}

TEST_F(Ifconfig6, SurvivesEveryFailedAllocation) {
  // One line that reads and one that writes. The default outcome takes the address at once, so no
  // run has to wait for detection.
  constexpr std::u16string_view kLines[] = {u"ifconfig6 -l",
                                            u"ifconfig6 -s eth0 man host 2001:db8::6 gw 2001:db8::1 dns 2001:db8::53"};
  // Takes the shell's own one-time loss out of the figures, so that the lines below can be held to
  // exactly 0.
  Ignore(LeakUnderFailedAllocations(shell, u"echo hello"));
  // The difference is unsigned, so a pool that shrank would wrap to a huge number and fail as
  // well.
  for (const std::u16string_view line : kLines) EXPECT_EQ(LeakUnderFailedAllocations(shell, line), 0U) << Utf8(line);
}

}  // namespace
}  // namespace lumvo::tests
