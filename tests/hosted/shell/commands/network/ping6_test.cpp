// ping6, and ping's -_ip6, against a fake IPv6 interface whose child answers as each test plans: the same engine with
// each command's messages, keys, counting and choice of interface.
#include "tests/hosted/shell/commands/network/fake_interface6.h"

namespace lumvo::tests {
namespace {

class Ping6 : public testing::Test {
 protected:
  // The measured times differ from run to run, so they are compared as T, which lets a test state
  // the whole output.
  std::string Run(std::string_view line) { return RunToPromptUntimed(shell, line); }

  RunningShell shell;
  FakeInterface6 eth0{shell};
};

TEST_F(Ping6, RefusesWrongArgumentsBeforeItSends) {
  // One message serves for a missing target, a second target and an unknown flag; it does not say
  // which of them was wrong.
  const std::string kInvalidInput = "Ping6: Invalid input, please type 'Ping6 -?'for help\n";
  // Each number is the first one past its limit: 0 and 10001 for the count, 15 and 32769 for the
  // size. The last two lines are well formed, so they end with access denied instead of an invalid
  // parameter: fe80::2 does not say on which link it lies, and no interface has the source
  // 2001:db8::9.
  shell.Check({
      {"ping6", kInvalidInput, SHELL_INVALID_PARAMETER},
      {"ping6 2001:db8::1 2001:db8::2", kInvalidInput, SHELL_INVALID_PARAMETER},
      {"ping6 -x 2001:db8::1", kInvalidInput, SHELL_INVALID_PARAMETER},
      {"ping6 -n 0 2001:db8::1", "Ping6: Invalid send number, 0\n", SHELL_INVALID_PARAMETER},
      {"ping6 -n 10001 2001:db8::1", "Ping6: Invalid send number, 10001\n", SHELL_INVALID_PARAMETER},
      {"ping6 -l 15 2001:db8::1", "Ping6: Invalid buffer size, 15\n", SHELL_INVALID_PARAMETER},
      {"ping6 -l 32769 2001:db8::1", "Ping6: Invalid buffer size, 32769\n", SHELL_INVALID_PARAMETER},
      {"ping6 -s 2001:db8::1::2 2001:db8::1", "Ping6: Invalid IP6 address, 2001:db8::1::2\n", SHELL_INVALID_PARAMETER},
      {"ping6 192.0.2.1", "Ping6: Invalid IP6 address, 192.0.2.1\n", SHELL_INVALID_PARAMETER},
      {"ping6 fe80::2", "Ping6: Require source interface option\n", SHELL_ACCESS_DENIED},
      {"ping6 -s 2001:db8::9 2001:db8::1", "Ping6: No configured interfaces were found.\n", SHELL_ACCESS_DENIED},
  });
  EXPECT_TRUE(eth0.requests.empty());
  // This counts the children that are still open, so zero means that none was left behind,
  // whichever check ended the command.
  EXPECT_EQ(eth0.children, 0);
}

TEST_F(Ping6, SendsFromTheFirstAddressThatIsNotLinkLocal) {
  EXPECT_EQ(Run("ping6 -n 2 2001:db8::1"),
            "Ping 2001:db8::1 16 data bytes\n"
            "16 bytes from 2001:db8::1 : icmp_seq=1 ttl=64 time=T\n"
            "16 bytes from 2001:db8::1 : icmp_seq=2 ttl=64 time=T\n"
            "\n2 packets transmitted, 2 received, 0% packet loss, T\n"
            "\nRtt(round trip time) min=T max=T avg=T\n");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  const EFI_IP6_CONFIG_DATA& configuration = *eth0.configuration;
  // Protocol 58 is ICMPv6.
  EXPECT_EQ(configuration.DefaultProtocol, 58);
  EXPECT_TRUE(configuration.AcceptIcmpErrors && !configuration.AcceptPromiscuous && !configuration.AcceptAnyProtocol);
  // This is the limit for what is sent; the ttl=64 in the lines above is not taken from it.
  EXPECT_EQ(configuration.HopLimit, 128);
  // The interface also has the link-local address used as a source at the end of this test, and it
  // must not be the one chosen here. Addresses are compared as byte vectors, which the test
  // library can compare and print.
  EXPECT_EQ(ToVector(BytesOf(configuration.StationAddress)), ToVector(BytesOf(Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 5}))));
  EXPECT_EQ(ToVector(BytesOf(configuration.DestinationAddress)),
            ToVector(BytesOf(Ip6({0x2001, 0xDB8, 0, 0, 0, 0, 0, 1}))));
  // Type 128, the checksum left to the layer, and the sequence in the machine's order.
  ASSERT_EQ(eth0.requests.size(), 2U);
  EXPECT_EQ(eth0.requests[1][0], 128);
  // The ICMPv6 checksum also covers the source and destination addresses, so the field is left at
  // zero for the layer that knows both.
  EXPECT_EQ(Load<uint16_t>(eth0.requests[1], 2), 0);
  EXPECT_EQ(Load<uint16_t>(eth0.requests[1], 6), 2);
  EXPECT_EQ(eth0.children, 0);

  // A link-local target with the interface's link-local source.
  EXPECT_TRUE(Run("ping6 -n 1 -s fe80::5054:ff:fe12:3456 fe80::2").contains("1 packets transmitted, 1 received"));
}

// Only answers count: two of three lost are 66%, and the run ends with the last time-out.
TEST_F(Ping6, CountsOnlyAnswersAsReceived) {
  // The answers are planned in the order of the requests. One from another address is no answer,
  // so request 3 times out just as the silent request 2 does. The loss is cut to a whole number,
  // 200 / 3 = 66, where ping prints 67 for the same counts.
  eth0.answers = {Answer::kReply, Answer::kSilent, Answer::kFromElsewhere};
  EXPECT_EQ(Run("ping6 -n 3 2001:db8::1"),
            "Ping 2001:db8::1 16 data bytes\n"
            "16 bytes from 2001:db8::1 : icmp_seq=1 ttl=64 time=T\n"
            "Echo request sequence 2 timeout.\n"
            "Echo request sequence 3 timeout.\n"
            "\n3 packets transmitted, 1 received, 66% packet loss, T\n"
            "\nRtt(round trip time) min=T max=T avg=T\n");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  // An answer that comes last, after the ones before it timed out, still ends the run.
  eth0.requests.clear();
  // A reply of the wrong length counts no more than silence, so only the third request is
  // received.
  eth0.answers = {Answer::kSilent, Answer::kWrongLength, Answer::kReply};
  const std::string output = Run("ping6 -n 3 2001:db8::1");
  EXPECT_TRUE(output.contains("3 packets transmitted, 1 received, 66% packet loss")) << output;
  EXPECT_TRUE(shell.IsAtPrompt());
}

TEST_F(Ping6, ChoosesOnlyAnInterfaceWithLinkAndAnAddress) {
  // Each case names one field and leaves the others at their defaults, so that field alone makes
  // the interface unfit: first no link, then nothing but a link-local address.
  for (const Interface6Settings& settings :
       {Interface6Settings{.media = EFI_NO_MEDIA},
        Interface6Settings{.addresses = {{Ip6({0xFE80, 0, 0, 0, 0, 0, 0, 5}), 64}}}}) {
    eth0.settings = settings;
    shell.Check({{"ping6 2001:db8::1", "Ping6: No configured interfaces were found.\n", SHELL_ACCESS_DENIED}});
  }
  // ping6 does not pass over an interface that is not running, where ping passes over it.
  eth0.settings = {.started = false};
  shell.Check({
      {"ping6 2001:db8::1", "Ping6: Get data of the interface information Not started\n", SHELL_ACCESS_DENIED},
      {"ping -_ip6 2001:db8::1", "ping: No configured interfaces were found.\n", SHELL_ACCESS_DENIED},
  });
}

TEST_F(Ping6, TellsWhyTheFirstRequestCouldNotGo) {
  // The status of the first send decides the text. EFI_NOT_FOUND is told as a lack of sources for
  // the multicast target, while a device error adds nothing after the heading, and neither run
  // prints statistics.
  eth0.first_transmit = EFI_NOT_FOUND;
  shell.Check({{"ping6 ff02::1", "Ping ff02::1 16 data bytes\nNo sources in ff02::1's multicast domain.\n",
                SHELL_ACCESS_DENIED}});
  eth0.first_transmit = EFI_DEVICE_ERROR;
  shell.Check({{"ping6 2001:db8::1", "Ping 2001:db8::1 16 data bytes\n", SHELL_ACCESS_DENIED}});
  // The child exists by the time the first send fails, so this path has to give it back too.
  EXPECT_EQ(eth0.children, 0);
}

TEST_F(Ping6, StopsAtEscapeOrControlCAndStillCounts) {
  for (const std::string& key : {std::string(keys::kEscape), keys::Control('C')}) {
    // The count below is for one key, so the requests of the round before must not add to it.
    eth0.requests.clear();
    std::string output = shell.Type("ping6 -n 100 2001:db8::1\r");
    // The run must still be going when the key is typed, or the test would show nothing about
    // stopping.
    EXPECT_FALSE(shell.IsAtPrompt());
    output += shell.Type(key);
    EXPECT_TRUE(shell.IsAtPrompt());
    EXPECT_TRUE(output.contains(" packets transmitted, ")) << output;
    // Far fewer than the 100 asked for, so it was the key that ended the run. Stopping is no
    // error: the statistics are still printed and the status is success.
    EXPECT_LT(eth0.requests.size(), 10U);
    EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
    EXPECT_EQ(eth0.children, 0);
  }
}

// ping's -_ip6 goes over the same child with ping's own words and counting.
TEST_F(Ping6, PingTakesIpv6WithItsHiddenFlag) {
  // One reply and one time-out give 50% under either way of counting; the full stop after "data
  // bytes" is what marks ping's own heading.
  eth0.answers = {Answer::kReply, Answer::kSilent};
  const std::string output = Run("ping -_ip6 -n 2 -_s 2001:db8::5 2001:db8::1");
  EXPECT_TRUE(output.starts_with("Ping 2001:db8::1 16 data bytes.\n16 bytes from 2001:db8::1 : icmp_seq=1 ttl=64"))
      << output;
  EXPECT_TRUE(output.contains("2 packets transmitted, 1 received, 50% packet loss")) << output;
  // An IPv4 target is refused once the flag asks for IPv6, and in ping's form, which quotes the
  // argument.
  shell.Check({
      {"ping -_ip6 fe80::2", "Ping: Require source interface option\n", SHELL_ACCESS_DENIED},
      {"ping -_ip6 192.0.2.1", "ping: Invalid argument - '192.0.2.1'\n", SHELL_INVALID_PARAMETER},
  });
}

TEST_F(Ping6, SurvivesEveryFailedAllocation) {
  // The first run takes up what the shell itself may keep, so its result is not judged.
  Ignore(LeakUnderFailedAllocations(shell, u"echo hello"));
  EXPECT_EQ(LeakUnderFailedAllocations(shell, u"ping6 -n 1 2001:db8::1"), 0U);
  // This holds after all the runs above, so a child is given back wherever an allocation failed.
  EXPECT_EQ(eth0.children, 0);
}

TEST_F(Ping6, GivesBackWhatItTook) {
  // One answered request and one that times out, so both ways of letting go of a request are
  // measured.
  eth0.answers = {Answer::kReply, Answer::kSilent};
  constexpr std::u16string_view kLine = u"ping6 -n 2 2001:db8::1";
  const size_t pool = PoolAfterRunning(shell, kLine);
  // The record is emptied so that both runs start alike and their pool sizes can be compared.
  eth0.requests.clear();
  EXPECT_EQ(PoolAfterRunning(shell, kLine), pool);
  EXPECT_EQ(eth0.children, 0);
}

}  // namespace
}  // namespace lumvo::tests
