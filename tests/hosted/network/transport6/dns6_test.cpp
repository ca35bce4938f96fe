// The IPv6 resolver over the core's UDP6 and an IPv6 layer that the test plays, with the test as the servers: AAAA
// questions to the servers of the interface's settings, answers through an alias, and answers that give the wrong
// kind of address or come from elsewhere.
#include "uefi/protocol/dns6.h"

#include <gtest/gtest.h>

#include "base/net/dns_message.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/dns_records.h"
#include "tests/support/network/fake_ip6.h"
#include "tests/support/network/udp_datagram.h"

namespace lumvo::tests {
namespace {

// Runs a DNS6 child on a simulated machine, with a fake IPv6 layer below it. The fixture connects
// the layer, creates the child through the service binding on the layer's controller and
// configures it. A test starts a query; Asked() takes the datagram out of ip_.sent and keeps the
// port it came from, and Answer() sends a reply to that port, so Asked() has to come first. The
// token's event sets done_ when the query ends.
constexpr EFI_IPv6_ADDRESS kOurs = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
constexpr EFI_IPv6_ADDRESS kServer = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x35}};
// Differs from kServer in the last byte only, so the reply sent from here is refused for its
// source and for nothing else.
constexpr EFI_IPv6_ADDRESS kStranger = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x36}};
constexpr EFI_IPv6_ADDRESS kAnswer = {{0x20, 0x01, 0x0D, 0xB8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}};

// Serves both as the data of the CNAME record and as the owner name of the records behind it, so
// the two links of the chain match.
const std::vector<uint8_t> kAliasName = DnsName("alias");

class Dns6Test : public testing::Test {
 protected:
  Dns6Test() : ip_({.addresses = {kOurs}, .dns_servers = {kServer}}) {
    // The layer has to be connected before the lookup below, which expects the DNS6 service
    // binding on its controller.
    ip_.Connect();
    auto* binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(ip_.Controller(), EFI_DNS6_PROTOCOL::kServiceBindingGuid)));
    EXPECT_OK(binding->CreateChild(binding, &handle_));
    dns_ = Must(ProtocolOn<EFI_DNS6_PROTOCOL>(handle_));
    event_ = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &done_}));
    token_.Event = event_.Get();
    // No server is listed, so the child falls back on the servers of the interface, here kServer.
    // The retry interval is in seconds, far above the 10 ms that Answer() lets pass, so no
    // repeated query turns up between two answers.
    const EFI_DNS6_CONFIG_DATA config{.Protocol = kIpProtocolUdp, .RetryCount = 2, .RetryInterval = 2};
    EXPECT_OK(dns_->Configure(dns_, &config));
  }

  // The query that left, as the server reads it.
  std::vector<uint8_t> Asked() {
    // Exactly one datagram may be waiting. The list is emptied afterwards, so a later call sees
    // new queries only.
    EXPECT_EQ(ip_.sent.size(), 1U);
    // The expectation above doesn't end the function, and back() on an empty list would be
    // undefined.
    if (ip_.sent.empty()) return {};
    const FakeIp6::Datagram datagram = ip_.sent.back();
    ip_.sent.clear();
    EXPECT_TRUE(SameAddress(datagram.destination, kServer));
    // Bytes 2 and 3 of the UDP header hold the destination port, high byte first; 53 is 0x0035, so
    // it shows in byte 3.
    EXPECT_EQ(datagram.payload[3], 53);
    // The child's own port, high byte first: 0xC0 and 0x01 would give 49153. Answer() sends to it.
    port_ = static_cast<uint16_t>(datagram.payload[0] << 8 | datagram.payload[1]);
    // The DNS message starts behind the 8 bytes of the UDP header.
    return {datagram.payload.begin() + 8, datagram.payload.end()};
  }

  // The reply is built from the query it answers. The sender goes into the datagram's source and
  // into the UDP datagram alike, so a stranger's reply is consistent in itself.
  void Answer(const std::vector<uint8_t>& query, const std::vector<std::vector<uint8_t>>& answers,
              const EFI_IPv6_ADDRESS& from = kServer) {
    const std::vector<uint8_t> reply = DnsResponse(query, 0, answers);
    ip_.Deliver({.source = from, .destination = kOurs, .payload = MakeUdpDatagram(from, 53, kOurs, port_, reply)});
    // Lets events run, so that done_ can be checked as soon as this returns.
    machine_.RunFor(Milliseconds(10));
  }

  // Members are destroyed in reverse order: the event goes before the flag it sets, and the
  // machine outlives everything that was made on it.
  Machine machine_;
  FakeIp6 ip_;
  EFI_HANDLE handle_ = nullptr;
  EFI_DNS6_PROTOCOL* dns_ = nullptr;
  EFI_DNS6_COMPLETION_TOKEN token_{};
  bool done_ = false;
  Event event_;
  uint16_t port_ = 0;
};

TEST_F(Dns6Test, AnAaaaQuestionGoesToTheInterfacesServerAndTheAnswerComesThroughAnAlias) {
  ASSERT_OK(dns_->HostNameToIp(dns_, u"boot.example", &token_));
  const std::vector<uint8_t> query = Asked();
  // The checks below count back from the end. 16 bytes are the 12 of the DNS header and the 4 of
  // the question's type and class.
  ASSERT_GE(query.size(), 16U);
  // The question asks for AAAA records of the Internet class.
  EXPECT_EQ(query[query.size() - 4], 0);
  // A question ends with its type and its class, two bytes each and high byte first. AAAA is 28,
  // so size - 4 holds 0 and size - 3 holds 28.
  EXPECT_EQ(query[query.size() - 3], kDnsTypeAaaa);

  // A stranger's answer and an A record count for nothing.
  Answer(query, {DnsRecord(kQuestionName, kDnsTypeAaaa, {kAnswer.Addr, kAnswer.Addr + 16})}, kStranger);
  // The query must still be open here, or the server's own answer below would have nothing to
  // complete.
  EXPECT_FALSE(done_);
  // The address belongs to the alias and not to the name asked for, so it is found only by
  // following the CNAME. The A record stands before it and must be passed over, which leaves a
  // count of one.
  Answer(query, {DnsRecord(kQuestionName, kDnsTypeCname, kAliasName), DnsRecord(kAliasName, kDnsTypeA, {192, 0, 2, 9}),
                 DnsRecord(kAliasName, kDnsTypeAaaa, {kAnswer.Addr, kAnswer.Addr + 16})});
  ASSERT_TRUE(done_);
  ASSERT_OK(token_.Status);
  ASSERT_EQ(token_.RspData.H2AData->IpCount, 1U);
  EXPECT_TRUE(SameAddress(token_.RspData.H2AData->IpList[0], kAnswer));
  // The caller owns both blocks. The list goes first, because its pointer is read from the
  // structure released next.
  PoolRelease(token_.RspData.H2AData->IpList);
  PoolRelease(token_.RspData.H2AData);
}

TEST_F(Dns6Test, ANameWithOnlyAnIpv4AddressIsNotFoundAndAnAddressOfTheWrongSizeIsNoAnswer) {
  ASSERT_OK(dns_->HostNameToIp(dns_, u"old.example", &token_));
  const std::vector<uint8_t> query = Asked();
  // An AAAA record holds 16 bytes. One with 4 is ignored and leaves the query open, so the same
  // query can be answered again below.
  Answer(query, {DnsRecord(kQuestionName, kDnsTypeAaaa, {1, 2, 3, 4})});
  EXPECT_FALSE(done_);
  // A well-formed reply without an AAAA record does end the query, with EFI_NOT_FOUND and no data
  // to release.
  Answer(query, {DnsRecord(kQuestionName, kDnsTypeA, {192, 0, 2, 9})});
  ASSERT_TRUE(done_);
  EXPECT_EQ(token_.Status, EFI_NOT_FOUND);
  EXPECT_EQ(token_.RspData.H2AData, nullptr);
}

TEST_F(Dns6Test, WithoutServersThereIsNoMappingAndGivenServersMustBeUnicast) {
  // The constructor has configured the child already, so the servers are looked up when a query
  // starts and not only in Configure().
  ip_.SetDnsServers({});
  EXPECT_EQ(dns_->HostNameToIp(dns_, u"boot.example", &token_), EFI_NO_MAPPING);
  const EFI_IPv6_ADDRESS multicast = {{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  // One array serves both configurations: a count of 2 takes in the multicast address and the
  // whole list is refused, a count of 1 stops at kServer and is accepted.
  EFI_IPv6_ADDRESS servers[] = {kServer, multicast};
  const EFI_DNS6_CONFIG_DATA bad{.Protocol = kIpProtocolUdp, .DnsServerCount = 2, .DnsServerList = servers};
  EXPECT_EQ(dns_->Configure(dns_, &bad), EFI_INVALID_PARAMETER);
  const EFI_DNS6_CONFIG_DATA given{.Protocol = kIpProtocolUdp, .DnsServerCount = 1, .DnsServerList = servers};
  ASSERT_OK(dns_->Configure(dns_, &given));
  ASSERT_OK(dns_->HostNameToIp(dns_, u"boot.example", &token_));
  // Asked() also checks that the query went to kServer, which now comes from the configuration, as
  // the interface has no servers left.
  EXPECT_FALSE(Asked().empty());
  // Cancel() fills in the token's status before it returns; no time has to pass first.
  ASSERT_OK(dns_->Cancel(dns_, &token_));
  EXPECT_EQ(token_.Status, EFI_ABORTED);
}

}  // namespace
}  // namespace lumvo::tests
