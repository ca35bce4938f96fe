// ping6: ping's engine over IPv6 alone, with its own messages, Esc and Ctrl-C read from the console to stop it, and
// only the answers counted as received.
#include "base/net/address.h"
#include "base/text/parse.h"
#include "shell/commands/network/commands.h"
#include "shell/commands/network/echo6.h"
#include "shell/lib/break.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::network {
namespace {

using enum CommandFlagKind;

// Runs a series of IPv6 echo requests. The command is registered without parsing by the shell, so
// ReadParameters parses the raw arguments against these flags, checks the ranges and reads the
// addresses. The handler then chooses an interface, creates an Ipv6EchoChild on it and lets a
// PingSession send, receive and print the statistics. The session works through the child, which
// is declared first and so is destroyed after it.
constexpr CommandFlagEntry kFlags[] = {{u"-l", kValue}, {u"-n", kValue}, {u"-s", kValue}};

constexpr uint32_t kDefaultCount = 10, kMostCount = 10000;
constexpr uint32_t kDefaultSize = 16, kLeastSize = 16, kMostSize = 32768;
// The command word and the target.
constexpr size_t kPositionalValues = 2;

constexpr EchoRules kPing6Rules{
    .send_failed = kPing6SendFailed,
    .timed_out = kPing6Timeout,
    .reply = kPing6Reply,
    .summary = kPing6Summary,
    .round_trips = kPing6RoundTrips,
    .receive_failed = kPing6ReceiveFailed,
    .counts_lost_as_received = false,
    .stops_at_escape = true,
};

// A source that stays zero means that none was given.
struct Ping6Parameters {
  uint32_t count = kDefaultCount;
  uint32_t size = kDefaultSize;
  EFI_IPv6_ADDRESS source{};
  EFI_IPv6_ADDRESS target{};
  TerminatedText target_text;
};

// The refused message differs for each flag and shows the offending value, while a flag without a
// value gets the general message for bad input. The range is tested before the value is narrowed
// to 32 bits.
Result<uint32_t> ReadNumber(const ParsedParameters& parameters, Text flag, uint32_t fallback, uint32_t least,
                            uint32_t most, Message<"s"> refused) {
  const auto text = parameters.GetFlagValue(flag);
  if (!text && parameters.HasFlag(flag)) return Fail(EFI_INVALID_PARAMETER, kPing6InvalidInput);
  if (!text) return fallback;
  const size_t value = TextToUintn(*text);
  if (value < least || value > most) return Fail(EFI_INVALID_PARAMETER, refused, *text);
  return static_cast<uint32_t>(value);
}

Result<EFI_IPv6_ADDRESS> ReadAddress(TerminatedText text) {
  const auto address = ParseIpv6AddressOnly(text);
  if (!address) return Fail(EFI_INVALID_PARAMETER, kPing6InvalidAddress, text);
  return *address;
}

Result<Ping6Parameters> ReadParameters(const Invocation& call) {
  ParsedParameters parameters;
  // Exactly one target is accepted: a missing or second target changes the count and gets the same
  // message as a parsing error.
  if (!parameters.ParseCommandParameters(kFlags, call.Argv(), false) ||
      parameters.CountPositionalValues() != kPositionalValues) {
    return Fail(EFI_INVALID_PARAMETER, kPing6InvalidInput);
  }
  SetPageBreak(true);
  Ping6Parameters ping;
  ping.count = TRY(ReadNumber(parameters, u"-n", kDefaultCount, 1, kMostCount, kPing6InvalidCount));
  ping.size = TRY(ReadNumber(parameters, u"-l", kDefaultSize, kLeastSize, kMostSize, kPing6InvalidSize));
  if (const auto source = parameters.GetFlagValue(u"-s")) ping.source = TRY(ReadAddress(*source));
  // A view of the command's own argument, which outlives the parsed copy.
  ping.target_text = parameters.Arguments().back();
  ping.target = TRY(ReadAddress(ping.target_text));
  return ping;
}

// EFI_NOT_READY lets the run go on. Only EFI_NOT_FOUND gets a message here; another error ends the
// command with EFI_ACCESS_DENIED alone.
Result<void> ReportFirstSend(const Ping6Parameters& parameters, EFI_STATUS status) {
  if (!EFI_ERROR(status) || status == EFI_NOT_READY) return {};
  if (status == EFI_NOT_FOUND) return Fail(EFI_ACCESS_DENIED, kPing6NoMulticastSources, parameters.target_text);
  return EFI_ACCESS_DENIED;
}

Result<void> Ping6CommandHandler(const Invocation& call) {
  const Ping6Parameters parameters = TRY(ReadParameters(call));
  // A link-local target such as fe80::1 can exist on several links, so a source must say which
  // interface is meant.
  if (IsIpv6AddressZero(parameters.source) && IsIpv6AddressLinkLocal(parameters.target)) {
    return Fail(EFI_ACCESS_DENIED, kPing6RequireSource);
  }
  const auto chosen =
      ChooseIpv6Interface(parameters.source, {.skips_not_started = false, .get_data_failed = kPing6GetDataFailed});
  if (!chosen) return EFI_ACCESS_DENIED;
  // The search worked but found no interface that suits, unlike the line above, where the search
  // itself failed.
  if (!*chosen) return Fail(EFI_ACCESS_DENIED, kPing6NoInterfaces);
  Ipv6EchoChild child(**chosen, parameters.target, parameters.size);
  if (!child.Create(kPing6ConfigureFailed)) return EFI_ACCESS_DENIED;

  Print(kPing6Start, parameters.target_text, parameters.size);
  PingSession session(kPing6Rules, child, {parameters.count, parameters.size, parameters.target_text});
  // The receive must be waiting before the first request leaves, or an early answer could be
  // missed.
  if (!session.StartReceiving() || !session.CalibrateTicks() || !session.StartTicks()) return EFI_ACCESS_DENIED;
  TRY(ReportFirstSend(parameters, session.SendFirst()));
  if (!session.StartSending()) return EFI_ACCESS_DENIED;
  session.PollUntilDone();
  session.PrintStatistics();
  return {};
}

}  // namespace

// Parsing::kNone leaves the arguments to the handler, so kFlags is not registered here.
constinit const Command kPing6Command{u"ping6", Ping6CommandHandler, kPing6Manual, {}, {}, Parsing::kNone};

}  // namespace lumvo::shell::commands::network
