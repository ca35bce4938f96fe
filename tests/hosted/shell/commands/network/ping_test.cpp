// ping against a fake interface whose child answers as each test plans: replies, silence, and replies that must not
// count.
#include "base/net/checksum.h"
#include "tests/hosted/shell/commands/network/fake_interface.h"

namespace lumvo::tests {
namespace {

class Ping : public testing::Test {
 protected:
  // Times come out as T, so the expected text can be exact although the round trips vary.
  std::string Run(std::string_view line) { return RunToPromptUntimed(shell, line); }

  RunningShell shell;
  // Declared after the shell it is built from, and therefore destroyed before it.
  FakeInterface eth0{shell};
};

TEST_F(Ping, RefusesWrongArgumentsBeforeItSends) {
  // Unlike ping6, ping quotes the argument that it refuses and tells too few from too many. The
  // numbers are again the first ones past each limit. An entry with nullopt states no output, just
  // the status.
  shell.Check({
      {"ping -n 0 192.0.2.1", "ping: Invalid argument - '0'\n", SHELL_INVALID_PARAMETER},
      {"ping -n 10001 192.0.2.1", "ping: Invalid argument - '10001'\n", SHELL_INVALID_PARAMETER},
      {"ping -l 15 192.0.2.1", "ping: Invalid argument - '15'\n", SHELL_INVALID_PARAMETER},
      {"ping -l 32769 192.0.2.1", "ping: Invalid argument - '32769'\n", SHELL_INVALID_PARAMETER},
      {"ping -n", "ping: Invalid argument - '-n'\n", SHELL_INVALID_PARAMETER},
      {"ping -x 192.0.2.1", "ping: Invalid argument - '-x'\n", SHELL_INVALID_PARAMETER},
      {"ping -s 192.0.2 192.0.2.1", "ping: Invalid argument - '192.0.2'\n", SHELL_INVALID_PARAMETER},
      {"ping 192.0.2.1/33", "ping: Invalid argument - '192.0.2.1/33'\n", SHELL_INVALID_PARAMETER},
      {"ping", "ping: Too few arguments.\n", SHELL_INVALID_PARAMETER},
      {"ping 192.0.2.1 192.0.2.2", "ping: Too many arguments.\n", SHELL_INVALID_PARAMETER},
      {"ping 169.254.1.1", "Ping: Require source interface option\n", SHELL_ACCESS_DENIED},
      {"ping -s 192.0.2.9 192.0.2.1", "ping: No configured interfaces were found.\n", SHELL_ACCESS_DENIED},
      // 169.254.0.1 is not link-local for ping.
      {"ping -n 1 -l 20 -_s 192.0.2.5 169.254.0.1", std::nullopt, SHELL_SUCCESS},
  });
  // Only the last line of the table gets as far as sending. Its -l 20 gives a request of 20 bytes
  // in all, so the size asked for includes the ICMP header.
  EXPECT_EQ(eth0.requests.size(), 1U);
  EXPECT_EQ(eth0.requests[0].size(), 20U);
  EXPECT_EQ(eth0.children, 0);
}

TEST_F(Ping, NeedsAnInterfaceWithLinkAndAnAddress) {
  // Each case spoils one thing and leaves the rest at its default: the link, an address that is
  // only link-local, no address at all, and an interface that is not running. All four end in the
  // same message, so ping passes over an unfit interface without saying why.
  for (const InterfaceSettings& settings :
       {InterfaceSettings{.media = EFI_NO_MEDIA}, InterfaceSettings{.station = {{169, 254, 7, 1}}},
        InterfaceSettings{.station = {}}, InterfaceSettings{.started = false}}) {
    eth0.settings = settings;
    shell.Check({{"ping 192.0.2.1", "ping: No configured interfaces were found.\n", SHELL_ACCESS_DENIED}});
  }
  // A given source needs no link, since it names the interface.
  eth0.settings = {.media = EFI_NO_MEDIA};
  shell.Check({{"ping -n 1 -s 192.0.2.5 192.0.2.1", std::nullopt, SHELL_SUCCESS}});
}

TEST_F(Ping, SendsEchoRequestsAndCountsTheReplies) {
  EXPECT_EQ(Run("ping -n 3 192.0.2.1"),
            "Ping 192.0.2.1 16 data bytes.\n"
            "16 bytes from 192.0.2.1 : icmp_seq=1 ttl=0 time=T\n"
            "16 bytes from 192.0.2.1 : icmp_seq=2 ttl=0 time=T\n"
            "16 bytes from 192.0.2.1 : icmp_seq=3 ttl=0 time=T\n"
            "\n3 packets transmitted, 3 received, 0% packet loss, T\n"
            "\nRtt(round trip time) min=T max=T avg=T\n");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  // The second request is read below, so the test must not go on without it.
  ASSERT_EQ(eth0.requests.size(), 3U);
  // Type 8, a checksum over the whole request, and the sequence in the machine's order.
  const std::vector<uint8_t>& second = eth0.requests[1];
  EXPECT_EQ(second[0], 8);
  EXPECT_EQ(Load<uint16_t>(second, 6), 2);
  // The sum runs over the request with its checksum in place. That field holds the complement of
  // the sum of the rest, and a value added to its complement gives 0xFFFF, so any other result
  // means a wrong checksum. ping6 leaves its field at zero instead.
  EXPECT_EQ(ChecksumBlock(second), 0xFFFF);
  const EFI_IP4_CONFIG_DATA& configuration = *eth0.configuration;
  // Protocol 1 is ICMP. No source was given on the line, so the child is told to use the
  // interface's default address.
  EXPECT_TRUE(configuration.DefaultProtocol == 1 && configuration.AcceptIcmpErrors && configuration.UseDefaultAddress &&
              configuration.TimeToLive == 128 && !configuration.AcceptPromiscuous);
  EXPECT_EQ(eth0.children, 0);
}

TEST_F(Ping, CountsTimeOutsAsLost) {
  // One of three received is 33%, and the loss is printed as the remaining 67%, not as the 66% of
  // ping6.
  eth0.answers = {Answer::kReply, Answer::kSilent, Answer::kSilent};
  EXPECT_EQ(Run("ping -n 3 192.0.2.1"),
            "Ping 192.0.2.1 16 data bytes.\n"
            "16 bytes from 192.0.2.1 : icmp_seq=1 ttl=0 time=T\n"
            "Echo request sequence 2 timeout.\n"
            "Echo request sequence 3 timeout.\n"
            "\n3 packets transmitted, 1 received, 67% packet loss, T\n"
            "\nRtt(round trip time) min=T max=T avg=T\n");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  // With no reply at all there are no times to take a minimum or an average of, so the Rtt line is
  // left out. Losing everything is still a success for the status.
  eth0.answers = {Answer::kSilent};
  eth0.requests.clear();
  EXPECT_EQ(Run("ping -n 1 192.0.2.1"),
            "Ping 192.0.2.1 16 data bytes.\nEcho request sequence 1 timeout.\n"
            "\n1 packets transmitted, 0 received, 100% packet loss, T\n");
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
}

// The first request is sent where a reply that comes back at once is handled at once too.
TEST_F(Ping, TakesRepliesThatComeWithinTheSend) {
  // Both replies arrive while the send is still under way, here from the interface's own address.
  // A request therefore has to be known as waiting before it is sent, or its reply would find
  // nothing to match and the request would time out.
  eth0.answers = {Answer::kAtOnce, Answer::kAtOnce};
  const std::string output = Run("ping -n 2 192.0.2.5");
  EXPECT_TRUE(output.contains("icmp_seq=1 ttl=0") && output.contains("icmp_seq=2 ttl=0")) << output;
  EXPECT_TRUE(output.contains("2 packets transmitted, 2 received, 0% packet loss")) << output;
}

// Only a reply of the right length from the target counts, wherever its header lies among the fragments.
TEST_F(Ping, TakesOnlyRepliesThatFit) {
  // The plan goes by sequence number: 1 comes from another address, 2 is split over fragments, 3
  // has the wrong length and 4 is cut short. Only 2 counts, and its line is printed first because
  // the others are reported when they time out.
  eth0.answers = {Answer::kFromElsewhere, Answer::kInPieces, Answer::kWrongLength, Answer::kCutShort};
  EXPECT_EQ(Run("ping -n 4 192.0.2.1"),
            "Ping 192.0.2.1 16 data bytes.\n"
            "16 bytes from 192.0.2.1 : icmp_seq=2 ttl=0 time=T\n"
            "Echo request sequence 1 timeout.\n"
            "Echo request sequence 3 timeout.\n"
            "Echo request sequence 4 timeout.\n"
            "\n4 packets transmitted, 1 received, 75% packet loss, T\n"
            "\nRtt(round trip time) min=T max=T avg=T\n");
}

// A request is taken back from the child before it is freed, whether its reply came or not.
TEST_F(Ping, CancelsRequestsThatAreStillQueued) {
  // The child never reports a send as finished, so both requests are still in its queue when ping
  // is done with them.
  eth0.completes_transmits = false;
  eth0.answers = {Answer::kReply, Answer::kSilent};
  const std::string output = Run("ping -n 2 192.0.2.1");
  EXPECT_TRUE(output.contains("2 packets transmitted, 1 received, 50% packet loss")) << output;
  // One cancel for the answered request and one for the request that timed out.
  EXPECT_EQ(eth0.cancelled_transmits, 2);
  EXPECT_EQ(eth0.children, 0);
}

// A request that cannot be sent uses up its try, so that the run still ends.
TEST_F(Ping, EndsWhenSendingFails) {
  // The first send works, so the later failures do not end the run. They count as transmitted and
  // lost: 3 sent, 1 received, 67%.
  eth0.answers = {Answer::kReply, Answer::kTransmitFails, Answer::kTransmitFails};
  EXPECT_EQ(Run("ping -n 3 192.0.2.1"),
            "Ping 192.0.2.1 16 data bytes.\n"
            "16 bytes from 192.0.2.1 : icmp_seq=1 ttl=0 time=T\n"
            "Echo request sequence 2 did not complete successfully.\n"
            "Echo request sequence 3 did not complete successfully.\n"
            "\n3 packets transmitted, 1 received, 67% packet loss, T\n"
            "\nRtt(round trip time) min=T max=T avg=T\n");
  const struct {
    EFI_STATUS status;
    std::string message;
  } first_failures[] = {
      {EFI_NOT_FOUND, "There are no sources in 192.0.2.1's multicast domain.\n"},
      {EFI_NO_MAPPING, "There is no route to the destination '192.0.2.1' from the source '0.0.0.0' was found.\n"},
      {EFI_DEVICE_ERROR, "ping: Network function failed with Device Error\n"},
  };
  for (const auto& [status, message] : first_failures) {
    eth0.first_transmit = status;
    eth0.requests.clear();
    // The message follows the heading directly, with no statistics, and the status is an error,
    // unlike a failure later in the run.
    shell.Check({{"ping 192.0.2.1", "Ping 192.0.2.1 16 data bytes.\n" + message, SHELL_ACCESS_DENIED}});
    EXPECT_EQ(eth0.children, 0);
  }
}

TEST_F(Ping, StopsAtABreakAndStillCounts) {
  // Typing returns while most of the 100 requests are still to come, so the break reaches a
  // command that is running.
  std::string output = shell.Type("ping -n 100 192.0.2.1\r");
  EXPECT_FALSE(shell.IsAtPrompt());
  output += shell.Type(keys::Control('C'));
  EXPECT_TRUE(shell.IsAtPrompt());
  EXPECT_TRUE(output.contains(" packets transmitted, ")) << output;
  // The run was cut short and did not go through all 100, yet it reports its counts and ends in
  // success.
  EXPECT_LT(eth0.requests.size(), 10U);
  EXPECT_EQ(shell.LastError(), SHELL_SUCCESS);
  EXPECT_EQ(eth0.children, 0);
}

TEST_F(Ping, SurvivesEveryFailedAllocation) {
  // The result of this run is dropped; it comes first so that one-time allocations of the shell do
  // not show up as a leak of ping.
  Ignore(LeakUnderFailedAllocations(shell, u"echo hello"));
  EXPECT_EQ(LeakUnderFailedAllocations(shell, u"ping -n 1 192.0.2.1"), 0U);
  EXPECT_EQ(eth0.children, 0);
}

TEST_F(Ping, GivesBackWhatItTook) {
  // The plan covers a request that is answered and one that times out, since each is let go at a
  // different point of the run.
  eth0.answers = {Answer::kReply, Answer::kSilent};
  constexpr std::u16string_view kLine = u"ping -n 2 192.0.2.1";
  const size_t pool = PoolAfterRunning(shell, kLine);
  eth0.requests.clear();
  // Equal sizes after two runs mean that a run keeps nothing, even if the first one left something
  // behind for good.
  EXPECT_EQ(PoolAfterRunning(shell, kLine), pool);
}

}  // namespace
}  // namespace lumvo::tests
