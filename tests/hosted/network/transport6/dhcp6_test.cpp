// The DHCPv6 client over the core's UDP6 and an IPv6 layer that the test plays, with the test as the servers: the
// stateful exchange as the IPv6 layer and HTTP boot drive it, information requests as iSCSI makes them, Decline,
// Stop, Parse, retransmission, and answers that are not this client's.
#include "uefi/protocol/dhcp6.h"

#include <gtest/gtest.h>

#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "firmware_core/network/dhcp6/messages.h"
#include "firmware_core/network/dhcp6/service.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ip6.h"
#include "tests/support/network/udp_datagram.h"

namespace lumvo::tests {
namespace {

using namespace firmware_core::network::dhcp6;

// The address and kClientDuid below stand for one MAC, 52:54:00:12:34:56: the interface identifier
// has FF FE put in its middle and the 0x02 bit of the first byte flipped, so 0x52 becomes 0x50.
// The client is expected to send that DUID by itself, so the two must change together.
constexpr EFI_IPv6_ADDRESS kLinkLocal = {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56}};
constexpr EFI_IPv6_ADDRESS kServer = {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
// FF02::1:2, the link-scope multicast group of DHCPv6 servers and relay agents.
constexpr EFI_IPv6_ADDRESS kAllServers = {{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2}};
constexpr EFI_IPv6_ADDRESS kLeased = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x64}};
constexpr EFI_IPv6_ADDRESS kOtherLeased = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x65}};
// Four different bytes, so that an IAID written in the wrong byte order shows in the comparison
// with {1, 2, 3, 4}.
constexpr uint32_t kIaid = 0x01020304;
// A link-layer DUID: type 3, hardware type 1 for Ethernet, then the MAC. The server DUIDs below
// have the same form and differ only in the MAC, which is how the tests tell two servers apart.
const std::vector<uint8_t> kClientDuid = {0, 3, 0, 1, 0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
const std::vector<uint8_t> kServerDuid = {0, 3, 0, 1, 2, 2, 2, 2, 2, 2};
const std::vector<uint8_t> kOtherServerDuid = {0, 3, 0, 1, 3, 3, 3, 3, 3, 3};

// Network byte order, high byte first: 546 goes out as 0x02, 0x22.
void Put16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.insert(bytes.end(), {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}
void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  Put16(bytes, static_cast<uint16_t>(value >> 16));
  Put16(bytes, static_cast<uint16_t>(value));
}
// The length field counts the data alone, without the four bytes of code and length, so an option
// of 10 bytes of data takes 14.
std::vector<uint8_t> Option(uint16_t code, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bytes;
  Put16(bytes, code);
  Put16(bytes, static_cast<uint16_t>(data.size()));
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}
// An IA_NA of the IAID with one address for each given, and lifetimes of 100 preferred and 200 valid.
std::vector<uint8_t> IaNa(uint32_t iaid, const std::vector<EFI_IPv6_ADDRESS>& addresses,
                          std::vector<uint8_t> more = {}) {
  // The data is 12 fixed bytes (IAID, T1 of 50 and T2 of 80 seconds) and then 28 for each address:
  // 4 of option header, 16 of address and 4 for each lifetime. One address makes 40 bytes of data,
  // 44 with the option's own header; tests that index from the end of a message depend on this.
  std::vector<uint8_t> data;
  Put32(data, iaid);
  Put32(data, 50);
  Put32(data, 80);
  for (const EFI_IPv6_ADDRESS& address : addresses) {
    std::vector<uint8_t> inner(address.Addr, address.Addr + 16);
    Put32(inner, 100);
    Put32(inner, 200);
    const std::vector<uint8_t> option = Option(kDhcp6OptionIaAddress, inner);
    data.insert(data.end(), option.begin(), option.end());
  }
  // Goes inside the IA_NA, after the addresses, so that a status code given here speaks for the
  // association and not for the whole message.
  data.insert(data.end(), more.begin(), more.end());
  return Option(kDhcp6OptionIaNa, data);
}

// Joins encoded options end to end. The first operand is taken by value, so neither of the
// caller's vectors changes.
std::vector<uint8_t> operator+(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// One message that the client sent, taken apart. The bytes are held by a shared pointer because
// the options point into them: a copy of the message shares the same buffer, and its options stay
// valid for as long as any copy lives.
struct ClientMessage {
  uint8_t type = 0;
  uint32_t transaction_id = 0;
  std::vector<Dhcp6Option> options;
  std::shared_ptr<std::vector<uint8_t>> bytes;  // Which the options view.
  FakeIp6::Datagram datagram;

  // Looks at the top level only and returns the first match; an address option within an IA_NA is
  // not found this way. An option that is present but empty gives an empty vector, an absent one
  // gives nullopt.
  std::optional<std::vector<uint8_t>> Find(uint16_t code) const {
    for (const Dhcp6Option& option : options) {
      if (option.code == code) return std::vector<uint8_t>(option.data.begin(), option.data.end());
    }
    return std::nullopt;
  }
};

// What a test's callback answers and what it has seen. With advertise at EFI_NOT_READY the client
// goes on collecting advertisements; the order of seen is the order in which the client raised its
// events.
struct Events {
  std::vector<EFI_DHCP6_EVENT> seen;
  EFI_STATUS advertise = EFI_SUCCESS;
  std::vector<uint8_t> replacement;  // A message that SelectAdvertise returns in place of the one given.

  static EFI_STATUS Callback(EFI_DHCP6_PROTOCOL*, void* context, EFI_DHCP6_STATE, EFI_DHCP6_EVENT event,
                             EFI_DHCP6_PACKET*, EFI_DHCP6_PACKET** new_packet) {
    auto& events = *static_cast<Events*>(context);
    events.seen.push_back(event);
    if (event == Dhcp6RcvdAdvertise) return events.advertise;
    if (event == Dhcp6SelectAdvertise && !events.replacement.empty()) {
      // The allocation has room for the fields ahead of the message as well as the message itself.
      // It comes from the pool because ownership passes to the client, which frees it.
      const size_t size = offsetof(EFI_DHCP6_PACKET, Dhcp6) + events.replacement.size();
      auto* packet = static_cast<EFI_DHCP6_PACKET*>(PoolAlloc(size));
      packet->Size = packet->Length = static_cast<uint32_t>(events.replacement.size());
      std::memcpy(&packet->Dhcp6, events.replacement.data(), events.replacement.size());
      *new_packet = packet;
    }
    return EFI_SUCCESS;
  }
};

class Dhcp6Test : public testing::Test {
 protected:
  // The order matters: the fake IPv6 layer must be connected before the DHCPv6 service binding can
  // be looked up on its controller, and the child must exist before its protocol can be.
  Dhcp6Test() : ip_({.addresses = {kLinkLocal}}) {
    ip_.Connect();
    binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(ip_.Controller(), EFI_DHCP6_PROTOCOL::kServiceBindingGuid)));
    EXPECT_OK(binding_->CreateChild(binding_, &handle_));
    dhcp_ = Must(ProtocolOn<EFI_DHCP6_PROTOCOL>(handle_));
    done_ = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &finished_}));
  }
  // The child goes first, in the destructor's body, while the IPv6 layer and the machine that it
  // runs on still exist; the members are destroyed only afterwards.
  ~Dhcp6Test() override { EXPECT_OK(binding_->DestroyChild(binding_, handle_)); }

  std::vector<ClientMessage> Sent() {
    std::vector<ClientMessage> messages;
    // Takes the datagrams out of the fake layer, so each call gives only what was sent since the
    // call before. A test that wants to see silence must therefore have collected the earlier
    // messages first.
    for (FakeIp6::Datagram& datagram : std::exchange(ip_.sent, {})) {
      ClientMessage message{.datagram = datagram};
      // Skips the 8 bytes of UDP header.
      message.bytes = std::make_shared<std::vector<uint8_t>>(datagram.payload.begin() + 8, datagram.payload.end());
      message.type = (*message.bytes)[0];
      // The first four bytes are one of type and three of transaction ID, high byte first: 01 12
      // 34 56 is type 1 with ID 0x123456. The options begin right after them.
      message.transaction_id =
          uint32_t{(*message.bytes)[1]} << 16 | uint32_t{(*message.bytes)[2]} << 8 | (*message.bytes)[3];
      for (const Dhcp6Option& option : Must(ParseDhcp6Options(Bytes(*message.bytes).subspan(4))))
        message.options.push_back(option);
      messages.push_back(std::move(message));
    }
    return messages;
  }

  // A server's message: the header, the server's DUID, the client's DUID and then the given
  // options, in that order. An empty client leaves the client identifier out altogether, for the
  // test of answers that lack it.
  static std::vector<uint8_t> Answer(uint8_t type, uint32_t transaction_id, const std::vector<uint8_t>& options,
                                     const std::vector<uint8_t>& server = kServerDuid,
                                     const std::vector<uint8_t>& client = kClientDuid) {
    std::vector<uint8_t> bytes;
    // Type and ID share one 32-bit word, so type 2 with ID 0x123456 becomes 02 12 34 56. The ID
    // must fit in 24 bits, or it would spill into the type.
    Put32(bytes, uint32_t{type} << 24 | transaction_id);
    const std::vector<uint8_t> server_id = Option(kDhcp6OptionServerId, server);
    const std::vector<uint8_t> client_id = Option(kDhcp6OptionClientId, client);
    bytes.insert(bytes.end(), server_id.begin(), server_id.end());
    if (!client.empty()) bytes.insert(bytes.end(), client_id.begin(), client_id.end());
    bytes.insert(bytes.end(), options.begin(), options.end());
    return bytes;
  }

  // The source address is kServer even when the message carries another server's DUID, so a test
  // that plays two servers has them differ by DUID alone.
  void Deliver(const std::vector<uint8_t>& message) {
    ip_.Deliver({.source = kServer,
                 .destination = kLinkLocal,
                 .payload = MakeUdpDatagram(kServer, kDhcp6ServerPort, kLinkLocal, kDhcp6ClientPort, message)});
  }

  // Chooses between two ways of running. Without events, IaInfoEvent is set, Start returns at once
  // and finished_ tells of the end; with events, there is no IaInfoEvent, so Start blocks until
  // the exchange is over and has to be run through Machine::Launch.
  EFI_DHCP6_CONFIG_DATA Stateful(Events* events = nullptr, EFI_DHCP6_RETRANSMISSION* solicit = nullptr) {
    return {.Dhcp6Callback = events != nullptr ? &Events::Callback : nullptr,
            .CallbackContext = events,
            .OptionCount = 1,
            .OptionList = options_,
            .IaDescriptor = {.Type = Dhcp6OptIana, .IaId = kIaid},
            .IaInfoEvent = events != nullptr ? nullptr : done_.Get(),
            .SolicitRetransmission = solicit};
  }

  // Gives a temporary configuration an address that outlives the statement. There is one slot, so
  // each call overwrites the configuration kept before.
  const EFI_DHCP6_CONFIG_DATA* Keep(const EFI_DHCP6_CONFIG_DATA& config) {
    kept_ = config;
    return &kept_;
  }

  // Through the Solicit, an advertisement, the Request and its Reply, as the IPv6 layer runs it.
  void Bind() {
    // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    ASSERT_OK(dhcp_->Configure(dhcp_, Keep(Stateful())));
    ASSERT_OK(dhcp_->Start(dhcp_));
    const std::vector<ClientMessage> solicit = Sent();
    ASSERT_EQ(solicit.size(), 1U);
    Deliver(Answer(kDhcp6Advertise, solicit[0].transaction_id, IaNa(kIaid, {kLeased, kOtherLeased})));
    // Advertisements are collected until the first wait ends, at most 1.1 seconds after the
    // Solicit; 1.2 seconds is past it, and the Request is out.
    machine_.RunFor(Milliseconds(1200));
    const std::vector<ClientMessage> request = Sent();
    ASSERT_EQ(request.size(), 1U);
    ASSERT_EQ(request[0].type, kDhcp6Request);
    Deliver(Answer(kDhcp6Reply, request[0].transaction_id, IaNa(kIaid, {kLeased, kOtherLeased})));
    machine_.RunFor(Milliseconds(100));
    ASSERT_TRUE(finished_);
  }

  // GetModeData allocates both blocks from the pool and the caller frees them. The copy returned
  // holds one address entry at most, so a caller may read IaAddress[0] and no further, whatever
  // IaAddressCount says.
  EFI_DHCP6_IA Ia() {
    EFI_DHCP6_MODE_DATA mode{};
    EXPECT_OK(dhcp_->GetModeData(dhcp_, &mode, nullptr));
    const EFI_DHCP6_IA ia = *mode.Ia;
    PoolRelease(mode.ClientId);
    PoolRelease(mode.Ia);
    return ia;
  }

  // Declared first so that it is built before and destroyed after everything that uses its
  // services, the IPv6 layer and the event among them.
  Machine machine_;
  FakeIp6 ip_;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  EFI_DHCP6_CONFIG_DATA kept_{};
  EFI_DHCP6_PROTOCOL* dhcp_ = nullptr;
  bool finished_ = false;
  Event done_;
  // An encoded option request for the DNS servers option: code, length 2, one requested code. Each
  // high byte is a literal zero, which holds only for codes below 256.
  uint8_t dns_request_[6] = {0, kDhcp6OptionRequest, 0, 2, 0, kDhcp6OptionDnsServers};
  EFI_DHCP6_PACKET_OPTION* options_[1] = {reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(dns_request_)};
};

TEST_F(Dhcp6Test, TheIpv6LayersExchangeLeasesTheAdvertisedAddressesAndKeepsTheReply) {
  ASSERT_OK(dhcp_->Configure(dhcp_, Keep(Stateful())));
  EXPECT_EQ(Ia().State, Dhcp6Init);
  ASSERT_OK(dhcp_->Start(dhcp_));
  const std::vector<ClientMessage> solicit = Sent();
  ASSERT_EQ(solicit.size(), 1U);
  EXPECT_EQ(solicit[0].type, kDhcp6Solicit);
  EXPECT_TRUE(SameAddress(solicit[0].datagram.source, kLinkLocal));
  EXPECT_TRUE(SameAddress(solicit[0].datagram.destination, kAllServers));
  // The low bytes of the UDP source and destination ports, at offsets 1 and 3 of the header: 546
  // is 0x0222, so the first is 0x22.
  EXPECT_EQ(solicit[0].datagram.payload[1], kDhcp6ClientPort & 0xFF);
  EXPECT_EQ(solicit[0].datagram.payload[3], kDhcp6ServerPort & 0xFF);
  EXPECT_EQ(solicit[0].Find(kDhcp6OptionClientId), kClientDuid);
  EXPECT_EQ(solicit[0].Find(kDhcp6OptionElapsedTime), (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(solicit[0].Find(kDhcp6OptionRequest), (std::vector<uint8_t>{0, kDhcp6OptionDnsServers}));
  // The IAID followed by T1 and T2 of zero and no address option: the client states no wish for
  // lifetimes or for a particular address.
  EXPECT_EQ(solicit[0].Find(kDhcp6OptionIaNa), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));

  // The first wait collects: the more preferred of two advertisements is requested when it ends.
  Deliver(Answer(kDhcp6Advertise, solicit[0].transaction_id, IaNa(kIaid, {kOtherLeased}), kOtherServerDuid));
  // An advertisement without a preference option counts as preference 0, so this one wins with 10
  // although it arrives second and from another server.
  Deliver(Answer(kDhcp6Advertise, solicit[0].transaction_id,
                 IaNa(kIaid, {kLeased}) + Option(kDhcp6OptionPreference, {10})));
  // The first wait ends between 1.0 and 1.1 seconds. At 900 ms nothing may have been sent yet; 300
  // ms more brings the time to 1200 ms, past the end.
  machine_.RunFor(Milliseconds(900));
  EXPECT_TRUE(Sent().empty());
  machine_.RunFor(Milliseconds(300));
  const std::vector<ClientMessage> request = Sent();
  ASSERT_EQ(request.size(), 1U);
  EXPECT_EQ(request[0].type, kDhcp6Request);
  EXPECT_EQ(request[0].Find(kDhcp6OptionServerId), kServerDuid);
  EXPECT_NE(request[0].transaction_id, solicit[0].transaction_id);

  const std::vector<uint8_t> dns =
      Option(kDhcp6OptionDnsServers, std::vector<uint8_t>(kServer.Addr, kServer.Addr + 16));
  // Everything fits but the server's DUID: the transaction ID is that of the Request, yet the
  // Request named kServerDuid.
  Deliver(Answer(kDhcp6Reply, request[0].transaction_id, IaNa(kIaid, {kLeased}) + dns, kOtherServerDuid));
  machine_.RunFor(Milliseconds(100));
  EXPECT_FALSE(finished_);  // Not from the server that was asked.
  Deliver(Answer(kDhcp6Reply, request[0].transaction_id, IaNa(kIaid, {kLeased}) + dns));
  machine_.RunFor(Milliseconds(100));
  ASSERT_TRUE(finished_);

  EFI_DHCP6_MODE_DATA mode{};
  ASSERT_OK(dhcp_->GetModeData(dhcp_, &mode, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(mode.ClientId->Duid, mode.ClientId->Duid + mode.ClientId->Length), kClientDuid);
  EXPECT_EQ(mode.Ia->State, Dhcp6Bound);
  EXPECT_EQ(mode.Ia->Descriptor.IaId, kIaid);
  ASSERT_EQ(mode.Ia->IaAddressCount, 1U);
  EXPECT_TRUE(SameAddress(mode.Ia->IaAddress[0].IpAddress, kLeased));
  EXPECT_EQ(mode.Ia->IaAddress[0].PreferredLifetime, 100U);
  EXPECT_EQ(mode.Ia->IaAddress[0].ValidLifetime, 200U);
  ASSERT_NE(mode.Ia->ReplyPacket, nullptr);
  // The usual two calls: with no room Parse reports the count, and the second call fills the
  // array. The four are the server identifier, the client identifier, the IA_NA and the DNS
  // servers; the address within the IA_NA is not counted.
  uint32_t count = 0;
  EXPECT_EQ(dhcp_->Parse(dhcp_, mode.Ia->ReplyPacket, &count, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<EFI_DHCP6_PACKET_OPTION*> options(count);
  ASSERT_OK(dhcp_->Parse(dhcp_, mode.Ia->ReplyPacket, &count, options.data()));
  ASSERT_EQ(count, 4U);
  // The parsed pointers lead into the packet as it came from the wire, so code and length are
  // still in network order.
  EXPECT_EQ(std::byteswap(options[3]->OpCode), kDhcp6OptionDnsServers);
  EXPECT_EQ(std::byteswap(options[3]->OpLen), 16);
  PoolRelease(mode.ClientId);
  PoolRelease(mode.Ia);
}

// As HTTP boot runs it: blocking, with every advertisement let wait, one without an address among them, and a choice
// of its own returned in a packet that the client frees.
TEST_F(Dhcp6Test, HttpBootsCallbackSeesEveryEventAndItsReturnedAdvertisementIsRequested) {
  Events events{.advertise = EFI_NOT_READY};
  EFI_DHCP6_RETRANSMISSION solicit{.Irt = 4, .Mrc = 4, .Mrt = 32, .Mrd = 60};
  // Taken before Configure, so that the comparison at the end covers all that the exchange
  // allocated.
  const size_t pool = machine_.PoolInUse();
  ASSERT_OK(dhcp_->Configure(dhcp_, Keep(Stateful(&events, &solicit))));
  std::optional<EFI_STATUS> status;
  // Start blocks here, so it runs beside the test, which plays the server meanwhile; status stays
  // empty until Start has returned.
  machine_.Launch([&] { status = dhcp_->Start(dhcp_); });
  const std::vector<ClientMessage> sent = Sent();
  ASSERT_EQ(sent.size(), 1U);
  const uint32_t id = sent[0].transaction_id;
  Deliver(Answer(kDhcp6Advertise, id,
                 Option(16, {0, 0, 1, 0x57, 0, 10, 'H', 'T', 'T', 'P', 'C', 'l', 'i', 'e', 'n', 't'})));
  Deliver(Answer(kDhcp6Advertise, id, IaNa(kIaid, {kLeased})));
  // May be set after the advertisements are delivered, because SelectAdvertise comes only when the
  // wait ends. It names a server and an address that no delivered advertisement had, so the
  // Request shows which message was used.
  events.replacement = Answer(kDhcp6Advertise, id, IaNa(kIaid, {kOtherLeased}), kOtherServerDuid);
  machine_.RunFor(Seconds(3));
  EXPECT_TRUE(Sent().empty());  // Collecting for the whole first wait of four seconds.
  // 4.5 seconds in all, past a first wait of 4 seconds and its random part of up to a tenth.
  machine_.RunFor(Milliseconds(1500));
  const std::vector<ClientMessage> request = Sent();
  ASSERT_EQ(request.size(), 1U);
  EXPECT_EQ(request[0].Find(kDhcp6OptionServerId), kOtherServerDuid);
  Deliver(Answer(kDhcp6Reply, request[0].transaction_id, IaNa(kIaid, {kOtherLeased}), kOtherServerDuid));
  machine_.RunFor(Milliseconds(100));
  ASSERT_EQ(status, EFI_SUCCESS);
  // Two RcvdAdvertise events: the advertisement without an address reaches the callback like the
  // other.
  EXPECT_EQ(events.seen, (std::vector<EFI_DHCP6_EVENT>{Dhcp6SendSolicit, Dhcp6RcvdAdvertise, Dhcp6RcvdAdvertise,
                                                       Dhcp6SelectAdvertise, Dhcp6SendRequest, Dhcp6RcvdReply}));
  EXPECT_TRUE(SameAddress(Ia().IaAddress[0].IpAddress, kOtherLeased));
  // Left as network boot leaves it: an all-zero configuration keeps the lease, and the callback is gone.
  const EFI_DHCP6_CONFIG_DATA zeros{};
  ASSERT_OK(dhcp_->Configure(dhcp_, &zeros));
  EXPECT_EQ(Ia().State, Dhcp6Bound);
  EFI_DHCP6_CONFIG_DATA now{};
  ASSERT_OK(dhcp_->GetModeData(dhcp_, nullptr, &now));
  EXPECT_EQ(now.Dhcp6Callback, nullptr);
  EXPECT_EQ(now.OptionCount, 0U);
  // GetModeData hands out the retransmission settings in a pool block of their own; left
  // unreleased, it would upset the pool count below.
  PoolRelease(now.SolicitRetransmission);
  ASSERT_OK(dhcp_->Configure(dhcp_, nullptr));
  EXPECT_EQ(machine_.PoolInUse(), pool);  // The returned packet too was freed.
}

TEST_F(Dhcp6Test, ASilentWireGetsSolicitsAtDoublingWaitsUntilTheCountRunsOut) {
  Events events;
  // Three transmissions in all, with zero meaning no limit on a single wait or on the whole
  // duration.
  EFI_DHCP6_RETRANSMISSION solicit{.Irt = 1, .Mrc = 3, .Mrt = 0, .Mrd = 0};
  ASSERT_OK(dhcp_->Configure(dhcp_, Keep(Stateful(&events, &solicit))));
  std::optional<EFI_STATUS> status;
  machine_.Launch([&] { status = dhcp_->Start(dhcp_); });
  std::vector<uint16_t> elapsed;
  for (int step = 0; step < 80 && !status; ++step) {
    machine_.RunFor(Milliseconds(100));
    for (const ClientMessage& message : Sent()) {
      // The elapsed time is in hundredths of a second, so the 100 ms steps of the loop do not
      // limit how finely the waits are measured.
      const auto field = message.Find(kDhcp6OptionElapsedTime).value();
      elapsed.push_back(static_cast<uint16_t>(field[0] << 8 | field[1]));
    }
  }
  EXPECT_EQ(status, EFI_TIMEOUT);
  ASSERT_EQ(elapsed.size(), 3U);
  // The first wait is longer than a second, by at most a tenth; the next one about twice as long.
  EXPECT_GT(elapsed[1], 100);
  EXPECT_LE(elapsed[1], 110);
  // Each wait is 1.9 to 2.1 times the one before. After a first wait of 1.0 to 1.1 seconds the
  // second is 1.90 to 2.31, or 190 to 231 hundredths, and the bounds leave a little room around
  // that.
  EXPECT_GE(elapsed[2] - elapsed[1], 180);
  EXPECT_LE(elapsed[2] - elapsed[1], 232);
}

TEST_F(Dhcp6Test, AnInformationRequestWaitsForTheReplyThatItsCallbackAccepts) {
  struct Replies {
    int calls = 0;
    static EFI_STATUS Callback(EFI_DHCP6_PROTOCOL*, void* context, EFI_DHCP6_PACKET*) {
      // Refuses the first reply, which keeps the request open, and accepts the second.
      return ++static_cast<Replies*>(context)->calls == 1 ? EFI_NOT_READY : EFI_SUCCESS;
    }
  } replies;
  EFI_DHCP6_RETRANSMISSION retransmission{.Irt = 4, .Mrc = 64, .Mrt = 60, .Mrd = 0};
  // Without a usable link-local address nothing is sent.
  ip_.SetAddresses({});
  EXPECT_EQ(
      dhcp_->InfoRequest(dhcp_, true, options_[0], 0, nullptr, &retransmission, nullptr, &Replies::Callback, &replies),
      EFI_NO_MAPPING);
  EXPECT_TRUE(Sent().empty());
  ip_.SetAddresses({kLinkLocal});

  std::optional<EFI_STATUS> status;
  // With no time-out event given, InfoRequest blocks until a reply is accepted, so it is launched
  // like a blocking Start.
  machine_.Launch([&] {
    status = dhcp_->InfoRequest(dhcp_, true, options_[0], 0, nullptr, &retransmission, nullptr, &Replies::Callback,
                                &replies);
  });
  const std::vector<ClientMessage> sent = Sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].type, kDhcp6InformationRequest);
  EXPECT_EQ(sent[0].Find(kDhcp6OptionClientId), kClientDuid);
  EXPECT_FALSE(sent[0].Find(kDhcp6OptionIaNa));
  Deliver(Answer(kDhcp6Reply, sent[0].transaction_id ^ 1, {}));  // Not this exchange's.
  Deliver(Answer(kDhcp6Reply, sent[0].transaction_id, {}));
  machine_.RunFor(Milliseconds(100));
  EXPECT_FALSE(status);
  Deliver(Answer(kDhcp6Reply, sent[0].transaction_id, {}));
  machine_.RunFor(Milliseconds(100));
  EXPECT_EQ(status, EFI_SUCCESS);
  // Three replies were delivered and two were counted: the one with the wrong transaction ID never
  // reached the callback.
  EXPECT_EQ(replies.calls, 2);
}

TEST_F(Dhcp6Test, DeclineGivesTheAddressBackAndStopSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(Bind());
  // An address that is not part of the lease cannot be declined.
  EXPECT_EQ(dhcp_->Decline(dhcp_, 1, &kServer), EFI_NOT_FOUND);
  // Still true from Bind; without the reset the check below would pass before the Decline had
  // finished.
  finished_ = false;
  ASSERT_OK(dhcp_->Decline(dhcp_, 1, &kLeased));
  const std::vector<ClientMessage> decline = Sent();
  ASSERT_EQ(decline.size(), 1U);
  EXPECT_EQ(decline[0].type, kDhcp6Decline);
  EXPECT_EQ(decline[0].Find(kDhcp6OptionServerId), kServerDuid);
  const std::vector<uint8_t> ia = decline[0].Find(kDhcp6OptionIaNa).value();
  // The 12 fixed bytes and one address option of 28, so only the declined address is named. The
  // address starts at offset 16, after the fixed bytes and the option's 4-byte header.
  ASSERT_EQ(ia.size(), 12U + 28U);
  EXPECT_TRUE(std::equal(kLeased.Addr, kLeased.Addr + 16, ia.begin() + 16));
  Deliver(Answer(kDhcp6Reply, decline[0].transaction_id, {}));
  machine_.RunFor(Milliseconds(100));
  ASSERT_TRUE(finished_);
  const EFI_DHCP6_IA kept = Ia();
  EXPECT_EQ(kept.State, Dhcp6Bound);
  ASSERT_EQ(kept.IaAddressCount, 1U);
  EXPECT_TRUE(SameAddress(kept.IaAddress[0].IpAddress, kOtherLeased));

  // Drops the lease locally: the addresses are gone and the state is back at Dhcp6Init, without a
  // message to the server.
  ASSERT_OK(dhcp_->Stop(dhcp_));
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Ia().State, Dhcp6Init);
  EXPECT_EQ(Ia().IaAddressCount, 0U);
  EXPECT_EQ(dhcp_->RenewRebind(dhcp_, false), EFI_UNSUPPORTED);
  EXPECT_EQ(dhcp_->Release(dhcp_, 1, &kLeased), EFI_UNSUPPORTED);
}

// Answers that are not this client's, or that do not hold together, change nothing.
TEST_F(Dhcp6Test, ForeignAndMalformedAnswersAreIgnored) {
  ASSERT_OK(dhcp_->Configure(dhcp_, Keep(Stateful())));
  ASSERT_OK(dhcp_->Start(dhcp_));
  const uint32_t id = Sent().at(0).transaction_id;
  std::vector<uint8_t> overrun = Answer(kDhcp6Advertise, id, IaNa(kIaid, {kLeased}));
  overrun[overrun.size() - 40] = 0xFF;  // The IA_NA's length reaches past the message.
  std::vector<uint8_t> inner_overrun = Answer(kDhcp6Advertise, id, IaNa(kIaid, {kLeased}));
  // This is the low byte of the address option's length, 25 bytes from the end: the option is the
  // last 28 bytes and its length field is the third and fourth of them. It goes from 24 to 40 with
  // only 24 bytes left.
  inner_overrun[inner_overrun.size() - 25] = 40;  // The address option reaches past the IA_NA.
  // Among these are a foreign transaction ID, another client's DUID, no client DUID, another IAID,
  // and an IA_NA whose status says that no addresses are available. The last message is two bytes
  // long and ends inside the four-byte header.
  const std::vector<std::vector<uint8_t>> hostile = {
      Answer(kDhcp6Advertise, id ^ 0x10, IaNa(kIaid, {kLeased})),
      Answer(kDhcp6Advertise, id, IaNa(kIaid, {kLeased}), kServerDuid, kServerDuid),
      Answer(kDhcp6Advertise, id, IaNa(kIaid, {kLeased}), kServerDuid, {}),
      Answer(kDhcp6Advertise, id, IaNa(kIaid + 1, {kLeased})),
      Answer(kDhcp6Advertise, id,
             IaNa(kIaid, {kLeased}, Option(kDhcp6OptionStatusCode, {0, kDhcp6NoAddressesAvailable}))),
      overrun,
      inner_overrun,
      {kDhcp6Advertise, 0},
  };
  for (const std::vector<uint8_t>& message : hostile) Deliver(message);
  machine_.RunFor(Milliseconds(1200));
  // Had an advertisement been accepted, a Request would have followed when the first wait ended,
  // which 1.2 seconds covers.
  for (const ClientMessage& message : Sent()) EXPECT_EQ(message.type, kDhcp6Solicit);

  // Parse stays within the packet: an option that reaches past its length fails the packet.
  auto packet = Must(OwnedPacket::Of(Bytes(inner_overrun)));
  // The message is 76 bytes: 4 of header, 14 for each DUID option and 44 of IA_NA. Cut to 46, it
  // leaves 10 bytes of data for an IA_NA that declares 40.
  packet.Get()->Length -= 30;
  uint32_t count = 0;
  EXPECT_EQ(dhcp_->Parse(dhcp_, packet.Get(), &count, nullptr), EFI_INVALID_PARAMETER);
  // Now the length claims one byte more than the packet's own size.
  packet.Get()->Length = packet.Get()->Size + 1;
  EXPECT_EQ(dhcp_->Parse(dhcp_, packet.Get(), &count, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(Dhcp6Test, ConfigurationsThatCannotWorkAreRefused) {
  // A client identifier option, which the client adds to its messages itself, so a caller may not
  // supply one.
  uint8_t client_id[8] = {0, kDhcp6OptionClientId, 0, 4, 0, 3, 0, 1};
  EFI_DHCP6_PACKET_OPTION* own[] = {reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(client_id)};
  EFI_DHCP6_RETRANSMISSION no_wait{.Irt = 0, .Mrc = 1, .Mrt = 0, .Mrd = 0};
  EFI_DHCP6_CONFIG_DATA temporary = Stateful();
  temporary.IaDescriptor.Type = Dhcp6OptIata;
  EFI_DHCP6_CONFIG_DATA owns = Stateful();
  owns.OptionList = own;
  const struct {
    const char* name;
    EFI_DHCP6_CONFIG_DATA config;
    EFI_STATUS status;
  } cases[] = {
      {"temporary addresses", temporary, EFI_UNSUPPORTED},
      {"an option that the client writes", owns, EFI_INVALID_PARAMETER},
      {"no first wait", Stateful(nullptr, &no_wait), EFI_INVALID_PARAMETER},
  };
  for (const auto& each : cases) EXPECT_EQ(dhcp_->Configure(dhcp_, &each.config), each.status) << each.name;
  // None of the refused configurations took effect, so there is nothing to start.
  EXPECT_EQ(dhcp_->Start(dhcp_), EFI_ACCESS_DENIED);
  ASSERT_OK(dhcp_->Configure(dhcp_, Keep(Stateful())));
  // A second configuration is refused even when it is the same; the child must first be reset with
  // a null one.
  EXPECT_EQ(dhcp_->Configure(dhcp_, Keep(Stateful())), EFI_ACCESS_DENIED);
  ASSERT_OK(dhcp_->Configure(dhcp_, nullptr));
}

TEST(Dhcp6Retransmission, WaitsStayWithinTheirBoundsAndLimits) {
  Machine machine;
  // The waits have a random part, so the bounds are tried over many draws.
  for (int round = 0; round < 50; ++round) {
    // Without the random part the waits would be 1, 2 and 4 seconds, then 5, since 8 is over the
    // largest wait; that adds up to the 12 seconds of the duration. A count of 0 sets no limit on
    // the number.
    Retransmission timing({.Irt = 1, .Mrc = 0, .Mrt = 5, .Mrd = 12}, true);
    std::vector<uint64_t> waits;
    while (const auto wait = timing.Next()) waits.push_back(*wait);
    ASSERT_GE(waits.size(), 3U);
    EXPECT_GT(waits[0], 1000U);
    EXPECT_LE(waits[0], 1100U);
    // The largest wait of 5 seconds may itself be lengthened by up to a tenth, hence 5500 ms.
    for (size_t index = 1; index < waits.size(); ++index) EXPECT_LE(waits[index], 5500U);
    uint64_t total = 0;
    for (const uint64_t wait : waits) total += wait;
    EXPECT_EQ(total, 12000U);  // The last wait is cut to the duration.
  }
}

}  // namespace
}  // namespace lumvo::tests
