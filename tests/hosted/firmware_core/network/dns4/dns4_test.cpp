// The DNS resolver over the core's UDP and an IPv4 layer that the test plays, with the test as the name servers:
// answers through aliases, names that do not exist, silence and its tries, which replies count, and where the
// servers come from.
#include "uefi/protocol/dns4.h"

#include <gtest/gtest.h>

#include "base/net/dns_message.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/dns_records.h"
#include "tests/support/network/fake_ip4.h"
#include "tests/support/network/udp_datagram.h"

namespace lumvo::tests {
namespace {

// Drives the resolver through its EFI protocol while the fixture reads the queries out of the fake
// IPv4 layer and delivers hand-built UDP replies. A test configures the child, calls Resolve,
// takes the query with Queries and answers with Reply. That order matters, because Queries also
// notes the local port to which Reply sends. The end of a lookup shows in finished_, which the
// token's event sets, and its result in token_. Addresses are in host order in the tests and
// change to network order at the protocol's edge.
constexpr uint32_t kOurs = 0xC0000205, kServer = 0xC0000201, kOtherServer = 0xC6336435;
constexpr uint32_t kAddress = 0xC0000250, kSecondAddress = 0xC0000251;

struct Query {
  uint32_t server = 0;
  uint16_t port = 0;
  std::vector<uint8_t> message;
  uint16_t Id() const { return static_cast<uint16_t>(message[0] << 8 | message[1]); }
};

// The owner is already encoded, as labels or as a compression pointer. The address goes out high
// byte first: 0xC0000250 becomes C0 00 02 50.
std::vector<uint8_t> A(const std::vector<uint8_t>& owner, uint32_t address) {
  return DnsRecord(owner, kDnsTypeA,
                   {static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                    static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
}

// The response to a query: its question repeated, then the records.
std::vector<uint8_t> Response(const Query& query, uint8_t code, const std::vector<std::vector<uint8_t>>& answers) {
  return DnsResponse(query.message, code, answers);
}

class Dns4Test : public testing::Test {
 protected:
  Dns4Test() {
    // Connecting comes first, because the DNS service binding is looked up on this controller
    // right after.
    ip_.Connect();
    auto* binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(ip_.Controller(), EFI_DNS4_PROTOCOL::kServiceBindingGuid)));
    EFI_HANDLE handle = nullptr;
    EXPECT_OK(binding->CreateChild(binding, &handle));
    dns_ = Must(ProtocolOn<EFI_DNS4_PROTOCOL>(handle));
    token_.Event = done_.Get();
  }

  EFI_STATUS Configure(std::vector<uint32_t> servers) {
    // The converted list lives in a member, so the array behind DnsServerList outlasts the call.
    // An empty argument gives a count of zero, which means no servers of the child's own.
    servers_.clear();
    for (const uint32_t server : servers) servers_.push_back(Ipv4ToNetwork(server));
    // Protocol 17 is UDP. Fields not named here are zero, so UseDefaultSetting is false and the
    // station address below is given explicitly.
    const EFI_DNS4_CONFIG_DATA config{.DnsServerListCount = servers_.size(),
                                      .DnsServerList = servers_.data(),
                                      .Protocol = 17,
                                      .StationIp = Ipv4ToNetwork(kOurs),
                                      .SubnetMask = Ipv4ToNetwork(0xFFFFFF00)};
    return dns_->Configure(dns_, &config);
  }

  EFI_STATUS Resolve(const char16_t* name) {
    // Cleared before each call, so that a set flag always belongs to a completion after this
    // point.
    finished_ = false;
    return dns_->HostNameToIp(dns_, reinterpret_cast<const CHAR16*>(name), &token_);
  }

  std::vector<Query> Queries() {
    std::vector<Query> queries;
    // Taking the list empties it, so each query is seen once and a later call returns only newer
    // ones.
    for (const FakeIp4::Datagram& datagram : std::exchange(ip_.sent, {})) {
      // The payload starts with the 8-byte UDP header: source port in bytes 0 and 1, destination
      // port in 2 and 3, both high byte first. The DNS message follows it.
      queries.push_back({datagram.destination,
                         static_cast<uint16_t>(datagram.payload[2] << 8 | datagram.payload[3]),
                         {datagram.payload.begin() + 8, datagram.payload.end()}});
      local_port_ = static_cast<uint16_t>(datagram.payload[0] << 8 | datagram.payload[1]);
    }
    return queries;
  }

  void Reply(const std::vector<uint8_t>& message, uint32_t from = kServer, uint16_t port = 53) {
    // local_port_ is zero until Queries has seen a datagram, so a reply must come after that call
    // to reach the resolver's port.
    ip_.Deliver(
        {.source = from, .destination = kOurs, .payload = MakeUdpDatagram(from, port, kOurs, local_port_, message)});
  }

  // The addresses of a completed token, whose lists are then freed as a caller frees them.
  std::vector<uint32_t> Addresses() {
    std::vector<uint32_t> addresses;
    DNS_HOST_TO_ADDR_DATA* answer = token_.RspData.H2AData;
    // A lookup that failed has no answer, and gives an empty list.
    if (answer == nullptr) return addresses;
    for (const EFI_IPv4_ADDRESS& address : std::span(answer->IpList, answer->IpCount))
      addresses.push_back(Ipv4ToHost(address));
    // The list goes first, since its pointer is stored in the answer that is freed next.
    EXPECT_OK(BootServices().FreePool(answer->IpList));
    EXPECT_OK(BootServices().FreePool(answer));
    // Without this a second call would read and free the same blocks again.
    token_.RspData.H2AData = nullptr;
    return addresses;
  }

  // Declared first, so it is built before the fake layer and the event and destroyed after them.
  Machine machine_;
  FakeIp4 ip_{{.address = kOurs}};
  EFI_DNS4_PROTOCOL* dns_ = nullptr;
  std::vector<EFI_IPv4_ADDRESS> servers_;
  bool finished_ = false;
  // The event's notification writes to finished_, which is declared above it and therefore
  // outlives it.
  Event done_ = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &finished_}));
  EFI_DNS4_COMPLETION_TOKEN token_{};
  uint16_t local_port_ = 0;
};

TEST_F(Dns4Test, AnAnswerGivesTheAddressesOfTheNameThroughItsAliases) {
  ASSERT_OK(Configure({kServer}));
  // Measured after Configure, so the comparison at the end sees only what the lookup itself left
  // allocated.
  const size_t pool = machine_.PoolInUse();
  ASSERT_OK(Resolve(u"boot.Example"));
  const std::vector<Query> queries = Queries();
  ASSERT_EQ(queries.size(), 1U);
  EXPECT_EQ(queries[0].server, kServer);
  EXPECT_EQ(queries[0].port, 53);
  EXPECT_GT(local_port_, 49151);
  std::vector<uint8_t> question = DnsName("boot.Example");
  // Type 1 is an A record and class 1 is the Internet, each as two bytes.
  Append(question, {0, 1, 0, 1});
  // The question starts after the 12-byte DNS header. The comparison is exact, so the capital
  // letter must be sent as it was given.
  EXPECT_EQ(std::vector<uint8_t>(queries[0].message.begin() + 12, queries[0].message.end()), question);
  EXPECT_EQ(queries[0].message[2] & 0x01, 0x01);  // Recursion desired.

  // The alias's target is named once in full, then by a pointer back to it; an A record of another name is not ours.
  const size_t target_offset = 12 + question.size() + 12;
  // The question is 14 bytes of name and 4 of type and class, so the first record starts at 12 +
  // 18 = 30. Its 12 bytes before the data put the target at 42, and the pointer is C0 2A.
  const std::vector<uint8_t> target_pointer = {0xC0, static_cast<uint8_t>(target_offset)};
  Reply(Response(queries[0], 0,
                 {DnsRecord(kQuestionName, kDnsTypeCname, DnsName("host.example")), A(target_pointer, kAddress),
                  A(DnsName("other.example"), 0xC0000299), A(target_pointer, kSecondAddress)}));
  ASSERT_TRUE(finished_);
  ASSERT_OK(token_.Status);
  EXPECT_EQ(Addresses(), (std::vector<uint32_t>{kAddress, kSecondAddress}));
  EXPECT_EQ(machine_.PoolInUse(), pool);
}

TEST_F(Dns4Test, AMissingNameIsNotFoundAndSilenceTimesOutAfterThreeTriesTwoSecondsApart) {
  ASSERT_OK(Configure({kServer, kOtherServer}));
  ASSERT_OK(Resolve(u"missing.example"));
  // The first server's name error ends the lookup at once, although a second server is configured.
  Reply(Response(Queries().at(0), kDnsNameError, {}));
  ASSERT_TRUE(finished_);
  EXPECT_EQ(token_.Status, EFI_NOT_FOUND);
  EXPECT_EQ(token_.RspData.H2AData, nullptr);

  ASSERT_OK(Resolve(u"silent.example"));
  std::vector<uint32_t> asked;
  const uint64_t start = machine_.Now();
  // The limit of twenty seconds ends the loop even if the token never completes.
  while (!finished_ && machine_.Now() - start < Seconds(20)) {
    for (const Query& query : Queries()) asked.push_back(query.server);
    machine_.RunFor(Milliseconds(100));
  }
  // The tries take the servers in turn and start again at the first.
  EXPECT_EQ(asked, (std::vector<uint32_t>{kServer, kOtherServer, kServer}));
  EXPECT_EQ(token_.Status, EFI_TIMEOUT);
  // Three tries of two seconds make six. The tolerance covers the 100 ms steps in which the loop
  // advances the clock.
  EXPECT_NEAR(static_cast<double>(machine_.Now() - start), static_cast<double>(Seconds(6)), Milliseconds(200));
}

TEST_F(Dns4Test, OnlyTheAnswerOfAnAskedServerToTheVeryQuestionCounts) {
  ASSERT_OK(Configure({kServer, kOtherServer}));
  ASSERT_OK(Resolve(u"boot.example"));
  const Query query = Queries().at(0);
  const std::vector<uint8_t> good = Response(query, 0, {A(kQuestionName, kAddress)});
  std::vector<uint8_t> other_id = good;
  other_id[1] ^= 1;
  Query other_question = query;
  // Byte 12 is the length of the first label and byte 13 its first letter, so the question becomes
  // xoot.example.
  other_question.message[13] = 'x';
  std::vector<uint8_t> forward = Response(query, 0, {A({0xC0, 0x40}, kAddress)});  // Points past itself.
  // The A record is the last 16 bytes of the 46-byte reply, so offset 30 is where its owner
  // starts, and the pointer names itself.
  std::vector<uint8_t> looping = Response(query, 0, {A({0xC0, static_cast<uint8_t>(good.size() - 16)}, kAddress)});
  const struct {
    const char* name;
    std::vector<uint8_t> message;
    uint32_t from;
    uint16_t port;
  } ignored[] = {
      {"a server not yet asked", good, kOtherServer, 53},
      {"a stranger", good, 0xC0000277, 53},
      {"another port", good, kServer, 5353},
      {"another id", other_id, kServer, 53},
      {"another question", Response(other_question, 0, {A(kQuestionName, kAddress)}), kServer, 53},
      {"a pointer forward", forward, kServer, 53},
      {"a pointer to itself", looping, kServer, 53},
      {"cut short", std::vector<uint8_t>(good.begin(), good.end() - 2), kServer, 53},
  };
  for (const auto& reply : ignored) {
    Reply(reply.message, reply.from, reply.port);
    EXPECT_FALSE(finished_) << reply.name;
  }
  // The same query is still open after all the ignored replies, so the right answer completes it.
  Reply(good);
  ASSERT_TRUE(finished_);
  ASSERT_OK(token_.Status);
  EXPECT_EQ(Addresses(), std::vector<uint32_t>{kAddress});
}

TEST_F(Dns4Test, AliasesAreFollowedEightStepsAndNoFurther) {
  ASSERT_OK(Configure({kServer}));
  for (const size_t steps : {size_t{8}, size_t{9}}) {
    ASSERT_OK(Resolve(u"a0.example"));
    std::vector<std::vector<uint8_t>> records;
    for (size_t step = 0; step < steps; ++step) {
      // With 8 steps the aliases lead from a0 to a8, which holds the address. With 9 the address
      // is at a9, one alias too far.
      records.push_back(DnsRecord(DnsName("a" + std::to_string(step) + ".example"), kDnsTypeCname,
                                  DnsName("a" + std::to_string(step + 1) + ".example")));
    }
    records.push_back(A(DnsName("a" + std::to_string(steps) + ".example"), kAddress));
    Reply(Response(Queries().at(0), 0, records));
    ASSERT_TRUE(finished_) << steps;
    EXPECT_EQ(token_.Status, steps == 8 ? EFI_SUCCESS : EFI_NOT_FOUND) << steps;
    Addresses();
  }
}

TEST_F(Dns4Test, WithoutServersOfItsOwnTheInterfacesAreAskedAndWithoutAnyNoneIs) {
  ASSERT_OK(Configure({}));
  EXPECT_EQ(Resolve(u"boot.example"), EFI_NO_MAPPING);
  // The child was configured before this, so the interface's servers are read when a name is
  // resolved.
  ip_.SetDnsServers({kOtherServer});  // As DHCP fills them.
  ASSERT_OK(Resolve(u"boot.example"));
  EXPECT_EQ(Queries().at(0).server, kOtherServer);
  EFI_DNS4_MODE_DATA mode{};
  ASSERT_OK(dns_->GetModeData(dns_, &mode));
  ASSERT_EQ(mode.DnsServerCount, 1U);
  EXPECT_EQ(Ipv4ToHost(mode.DnsServerList[0]), kOtherServer);
  // The list in use is reported above, while the configuration still shows that the child has none
  // of its own.
  EXPECT_EQ(mode.DnsConfigData.DnsServerList, nullptr);
  EXPECT_OK(BootServices().FreePool(mode.DnsServerList));

  ASSERT_OK(dns_->Cancel(dns_, &token_));
  EXPECT_TRUE(finished_);
  EXPECT_EQ(token_.Status, EFI_ABORTED);
  EXPECT_EQ(dns_->Cancel(dns_, &token_), EFI_NOT_FOUND);
}

TEST_F(Dns4Test, BadRequestsAreRefusedAndUnconfiguringAbortsWhatWaits) {
  EXPECT_EQ(Resolve(u"boot.example"), EFI_NOT_STARTED);
  // Protocol 6 is TCP.
  EFI_DNS4_CONFIG_DATA tcp{.UseDefaultSetting = true, .Protocol = 6};
  EXPECT_EQ(dns_->Configure(dns_, &tcp), EFI_UNSUPPORTED);
  EXPECT_EQ(Configure({0xFFFFFFFF}), EFI_INVALID_PARAMETER);
  ASSERT_OK(Configure({kServer}));
  // The two dots enclose an empty label.
  EXPECT_EQ(Resolve(u"bad..name"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Resolve(u"b\u00e4d.example"), EFI_INVALID_PARAMETER);
  EXPECT_EQ(dns_->HostNameToIp(dns_, nullptr, &token_), EFI_INVALID_PARAMETER);
  EXPECT_EQ(dns_->IpToHostName(dns_, Ipv4ToNetwork(kAddress), &token_), EFI_UNSUPPORTED);
  ASSERT_OK(Resolve(u"boot.example"));
  // The first lookup still holds this token, so it cannot be used for a second one.
  EXPECT_EQ(Resolve(u"again.example"), EFI_ACCESS_DENIED);
  ASSERT_OK(dns_->Configure(dns_, nullptr));
  // The refused call cleared the flag again, so it is the abort that sets it here.
  EXPECT_TRUE(finished_);
  EXPECT_EQ(token_.Status, EFI_ABORTED);
  EXPECT_EQ(dns_->Poll(dns_), EFI_NOT_STARTED);
}

}  // namespace
}  // namespace lumvo::tests
