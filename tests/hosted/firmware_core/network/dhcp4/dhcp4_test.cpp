// The DHCPv4 client over the core's UDP and an IPv4 layer that the test plays, with the test as the servers: the
// exchange as the IPv4 layer, iSCSI and HTTP boot drive it, its tries and their times, the caller's choice among
// offers, Parse, and which configurations keep the lease.
#include "uefi/protocol/dhcp4.h"

#include <gtest/gtest.h>

#include "base/net/dhcp_message.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ip4.h"
#include "tests/support/network/udp_datagram.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kServer = 0xC0000201, kOtherServer = 0xC0000202;  // 192.0.2.1 and .2
constexpr uint32_t kOffered = 0xC0000264, kOtherOffered = 0xC0000265;
constexpr uint32_t kMask = 0xFFFFFF00, kRouter = 0xC0000201, kDns = 0xC0000235;

// A client's datagram taken apart for the expectations. The type, requested address and server
// stay 0 when their option is missing or has the wrong length, so a test can check for absence by
// comparing with 0.
struct ClientMessage {
  Dhcp4Message message;
  uint8_t type = 0;
  uint32_t requested = 0, server = 0;
  uint32_t destination = 0;
  uint16_t source_port = 0, destination_port = 0;
  std::shared_ptr<const std::vector<uint8_t>> bytes;  // Which the message views, for every copy.
};

// Splits the UDP payload by hand: the ports are the first two big-endian words of the 8-byte
// header, and the DHCP message follows. Gives nothing if that message does not parse. The datagram
// must hold at least the UDP header.
std::optional<ClientMessage> ReadClientMessage(const FakeIp4::Datagram& datagram) {
  ClientMessage read;
  read.destination = datagram.destination;
  read.bytes = std::make_shared<const std::vector<uint8_t>>(datagram.payload.begin() + 8, datagram.payload.end());
  read.source_port = static_cast<uint16_t>(datagram.payload[0] << 8 | datagram.payload[1]);
  read.destination_port = static_cast<uint16_t>(datagram.payload[2] << 8 | datagram.payload[3]);
  // The reader runs over the shared copy and not over the datagram, because the parsed message
  // points into what it was read from and Sent() drops the datagrams when it returns.
  ByteReader reader(*read.bytes);
  auto message = Dhcp4Message::Parse(reader);
  if (!message) return std::nullopt;
  read.message = *message;
  // An absent option reads as empty, so the size checks below cover both a missing and a misshapen
  // one.
  const auto option = [&](uint8_t code) -> Bytes {
    const auto found = Must(FindDhcp4Option(read.message, code));
    return found ? found->Data() : Bytes();
  };
  if (option(kDhcp4OptionMessageType).size() == 1) read.type = option(kDhcp4OptionMessageType)[0];
  if (option(kDhcp4OptionRequestedAddress).size() == 4)
    read.requested = Ipv4ToHost(*ReadAt<EFI_IPv4_ADDRESS>(option(kDhcp4OptionRequestedAddress), 0));
  if (option(kDhcp4OptionServerIdentifier).size() == 4)
    read.server = Ipv4ToHost(*ReadAt<EFI_IPv4_ADDRESS>(option(kDhcp4OptionServerIdentifier), 0));
  return read;
}

// A server's reply to a client message, with the usual options and any extra ones, raw.
std::vector<uint8_t> ServerReply(const ClientMessage& to, uint8_t type, uint32_t server, uint32_t offered,
                                 std::vector<uint8_t> extra = {}) {
  // Options are laid out raw as code, length and value. The extra ones go in before the end
  // option, since a reader stops there.
  std::vector<uint8_t> options = {kDhcp4OptionMessageType, 1, type};
  const auto address = [&](uint8_t code, uint32_t value) {
    const EFI_IPv4_ADDRESS bytes = Ipv4ToNetwork(value);
    options.insert(options.end(), {code, 4, bytes.Addr[0], bytes.Addr[1], bytes.Addr[2], bytes.Addr[3]});
  };
  address(kDhcp4OptionServerIdentifier, server);
  address(kDhcp4OptionSubnetMask, kMask);
  address(kDhcp4OptionRouter, kRouter);
  address(kDhcp4OptionDnsServers, kDns);
  // The lease time is a big-endian number of seconds: 0x0E10 is 3600, which the mode data must
  // show later.
  options.insert(options.end(), {kDhcp4OptionLeaseTime, 4, 0, 0, 0x0E, 0x10});
  options.insert(options.end(), extra.begin(), extra.end());
  options.push_back(kDhcp4OptionEnd);
  const std::array<uint8_t, 64> server_name{};
  const std::array<uint8_t, 128> file{};
  // The transaction ID and hardware address are echoed from the client's message, which is how the
  // client knows the reply as its own. A test that wants a foreign reply changes them in the
  // message it passes in.
  const Dhcp4Message reply{.operation = Dhcp4Message::kBootReply,
                           .hardware_type = to.message.hardware_type,
                           .hardware_length = to.message.hardware_length,
                           .transaction_id = to.message.transaction_id,
                           .your_address = offered,
                           .server_address = server,
                           .client_hardware = to.message.client_hardware,
                           .server_name = server_name,
                           .file = file,
                           .options = options};
  // Sized exactly: the fixed part of the message and then the options, without padding.
  std::vector<uint8_t> bytes(Dhcp4Message::kMinimumSize + options.size());
  ByteWriter writer(bytes);
  EXPECT_OK(reply.Write(writer));
  return bytes;
}

class Dhcp4Test : public testing::Test {
 protected:
  // The order matters: the service binding can be looked up on the controller only after Connect,
  // and the IPv4 children are counted before a DHCP child exists, so that a later count shows
  // whether an exchange gave its port back.
  Dhcp4Test() {
    ip_.Connect();
    // The services' own IPv4 children, which stay.
    at_start_ = ip_.ChildCount();
    binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(ip_.Controller(), EFI_DHCP4_PROTOCOL::kServiceBindingGuid)));
    dhcp_ = NewChild();
    // The event's notification sets finished_, so a test can see the end of an exchange that Start
    // was asked to run in the background.
    done_ = Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &finished_}));
  }

  // The null handle asks the service binding for a new one, so a second call gives an independent
  // client on the same controller.
  EFI_DHCP4_PROTOCOL* NewChild() {
    EFI_HANDLE handle = nullptr;
    EXPECT_OK(binding_->CreateChild(binding_, &handle));
    return Must(ProtocolOn<EFI_DHCP4_PROTOCOL>(handle));
  }

  // The client messages sent since the last call.
  std::vector<ClientMessage> Sent() {
    std::vector<ClientMessage> messages;
    // Taking the datagrams out empties the fake's record, so the next call sees only what was sent
    // in between. Datagrams that do not parse as DHCP are left out of the result.
    for (const FakeIp4::Datagram& datagram : std::exchange(ip_.sent, {})) {
      if (auto message = ReadClientMessage(datagram)) messages.push_back(*message);
    }
    return messages;
  }

  // Delivers a reply as a broadcast from port 67 to port 68. The from address is only the IPv4
  // source; the server that the client reads is the identifier option inside the reply, and the
  // two may differ.
  void Answer(const std::vector<uint8_t>& reply, uint32_t from = kServer) {
    ip_.Deliver({.source = from,
                 .destination = kIpv4Broadcast,
                 .payload = MakeUdpDatagram(from, 67, kIpv4Broadcast, 68, reply)});
  }

  EFI_DHCP4_MODE_DATA Mode() {
    EFI_DHCP4_MODE_DATA mode{};
    EXPECT_OK(dhcp_->GetModeData(dhcp_, &mode));
    return mode;
  }

  // Declared first and so destroyed last: the fake layer and the event below it go while the
  // machine still exists.
  Machine machine_;
  FakeIp4 ip_;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  size_t at_start_ = 0;
  EFI_DHCP4_PROTOCOL* dhcp_ = nullptr;
  bool finished_ = false;
  Event done_;
};

// The IPv4 layer's own use: nothing configured but the parameters it wants, and an event.
TEST_F(Dhcp4Test, TheFirstOfferIsRequestedAndItsAcknowledgementGivesTheLease) {
  // An option in its wire form: the code, a length of 3, then the wanted codes 1, 3 and 6 for
  // subnet mask, router and DNS servers. The byte array can stand in for the packet option
  // structure because that begins with the same code and length bytes.
  uint8_t wanted[] = {kDhcp4OptionParameterRequestList, 3, 1, 3, 6};
  EFI_DHCP4_PACKET_OPTION* options[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(wanted)};
  const EFI_DHCP4_CONFIG_DATA config{.OptionCount = 1, .OptionList = options};
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  EXPECT_EQ(Mode().State, Dhcp4Init);
  ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));

  std::vector<ClientMessage> sent = Sent();
  ASSERT_EQ(sent.size(), 1U);
  const ClientMessage discover = sent[0];
  EXPECT_EQ(discover.type, kDhcp4Discover);
  EXPECT_TRUE(discover.message.IsBroadcast());
  EXPECT_EQ(discover.destination, kIpv4Broadcast);
  EXPECT_EQ(discover.source_port, 68);
  EXPECT_EQ(discover.destination_port, 67);
  const auto asked = Must(FindDhcp4Option(discover.message, kDhcp4OptionParameterRequestList));
  ASSERT_TRUE(asked);
  EXPECT_EQ(ToVector(asked->Data()), (std::vector<uint8_t>{1, 3, 6}));

  // With no callback there is nobody to choose among offers, so the request goes out at once,
  // without the machine's time moving on.
  Answer(ServerReply(discover, kDhcp4Offer, kServer, kOffered));
  sent = Sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].type, kDhcp4Request);
  EXPECT_TRUE(sent[0].message.IsBroadcast());
  // The request names both the address and the server it was offered by, so that other servers can
  // tell they were not chosen.
  EXPECT_EQ(sent[0].requested, kOffered);
  EXPECT_EQ(sent[0].server, kServer);
  EXPECT_FALSE(finished_);

  Answer(ServerReply(sent[0], kDhcp4Ack, kServer, kOffered));
  EXPECT_TRUE(finished_);
  const EFI_DHCP4_MODE_DATA mode = Mode();
  EXPECT_EQ(mode.State, Dhcp4Bound);
  EXPECT_EQ(Ipv4ToHost(mode.ClientAddress), kOffered);
  EXPECT_EQ(Ipv4ToHost(mode.SubnetMask), kMask);
  EXPECT_EQ(Ipv4ToHost(mode.RouterAddress), kRouter);
  EXPECT_EQ(Ipv4ToHost(mode.ServerAddress), kServer);
  EXPECT_EQ(mode.LeaseTime, 3600U);
  ASSERT_NE(mode.ReplyPacket, nullptr);

  // The DNS option that the layer takes from the reply lies inside it.
  uint32_t count = 0;
  // Called with room for 0 options, Parse fails but writes the number it found to count, which
  // then sizes the list for the second call.
  EXPECT_EQ(dhcp_->Parse(dhcp_, mode.ReplyPacket, &count, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<EFI_DHCP4_PACKET_OPTION*> list(count);
  ASSERT_OK(dhcp_->Parse(dhcp_, mode.ReplyPacket, &count, list.data()));
  const auto dns = std::ranges::find_if(list, [](auto* option) { return option->OpCode == kDhcp4OptionDnsServers; });
  ASSERT_NE(dns, list.end());
  EXPECT_EQ((*dns)->Length, 4);
  EXPECT_EQ(ip_.ChildCount(), at_start_);  // The port is closed again: only the services' own IPv4 children are left.
}

TEST_F(Dhcp4Test, ASilentWireGetsFourDiscoversAfter4_8_16And32SecondsAndThenATimeout) {
  const EFI_DHCP4_CONFIG_DATA config{};
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));
  const uint64_t start = machine_.Now();
  std::vector<uint64_t> times;
  // The bound of 100 seconds on the machine's clock keeps the loop finite if the event is never
  // signalled. It lies well beyond the expected 60.
  while (!finished_ && machine_.Now() - start < Seconds(100)) {
    for (const ClientMessage& message : Sent()) {
      EXPECT_EQ(message.type, kDhcp4Discover);
      // The added 100 milliseconds keep a message sent just short of a whole second from being
      // rounded down: 3.95 seconds becomes 4.05 and counts as 4.
      times.push_back((machine_.Now() - start + Milliseconds(100)) / Seconds(1));
    }
    machine_.RunFor(Milliseconds(10));
  }
  // Each wait starts at the previous send: 0, then 4, 4 + 8 = 12 and 12 + 16 = 28. The last wait
  // of 32 ends the exchange at 60 seconds, as checked below.
  EXPECT_EQ(times, (std::vector<uint64_t>{0, 4, 12, 28}));
  EXPECT_TRUE(finished_);
  EXPECT_NEAR(static_cast<double>(machine_.Now() - start), static_cast<double>(Seconds(60)), Milliseconds(200));
  EXPECT_EQ(Mode().State, Dhcp4Init);
}

// The way HTTP boot drives it: every offer waits, and at the end of the try the caller picks one of its own.
struct Recorder {
  std::vector<EFI_DHCP4_EVENT> events;
  std::vector<std::vector<uint8_t>> offers;  // Copies, which the caller owns.
  // The index into offers of the one to hand back, counted from 0 in order of arrival.
  size_t pick = 0;
  // What the callback answers when asked to choose. An error here means that no offer is handed
  // back.
  EFI_STATUS select = EFI_SUCCESS;

  // A try for each of the timeouts, with this recorder as the callback.
  EFI_DHCP4_CONFIG_DATA Configuration(std::span<uint32_t> timeouts) {
    // The context is this very object, so the recorder must stay in place for as long as the
    // configuration is in use.
    return {.DiscoverTryCount = static_cast<uint32_t>(timeouts.size()),
            .DiscoverTimeout = timeouts.data(),
            .Dhcp4Callback = &Recorder::Callback,
            .CallbackContext = this};
  }

  static EFI_STATUS Callback(EFI_DHCP4_PROTOCOL*, void* context, EFI_DHCP4_STATE, EFI_DHCP4_EVENT event,
                             EFI_DHCP4_PACKET* packet, EFI_DHCP4_PACKET** new_packet) {
    auto& self = *static_cast<Recorder*>(context);
    // Noted before the event is handled, so events that the callback answers with an error are in
    // the list too.
    self.events.push_back(event);
    if (event == Dhcp4RcvdOffer) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(packet);
      // The packet begins with its Size and Length, 4 bytes each, and Length does not count them.
      // The copy keeps them, so it can be handed back as a whole packet.
      self.offers.emplace_back(bytes, bytes + 8 + packet->Length);
      // Not ready tells the client to go on collecting offers. Success here would accept this one
      // straight away.
      return EFI_NOT_READY;
    }
    if (event == Dhcp4SelectOffer) {
      if (EFI_ERROR(self.select)) return self.select;
      *new_packet = reinterpret_cast<EFI_DHCP4_PACKET*>(self.offers.at(self.pick).data());
    }
    return EFI_SUCCESS;
  }
};

TEST_F(Dhcp4Test, OffersWaitUntilTheTryEndsAndTheCallersChoiceIsRequested) {
  // The third offer, which is the one from the other server that carries an address.
  Recorder recorder{.pick = 2};
  // One try of 2 seconds, so the choice falls due soon after the offers.
  uint32_t timeouts[] = {2};
  const EFI_DHCP4_CONFIG_DATA config = recorder.Configuration(timeouts);
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));
  const ClientMessage discover = Sent().at(0);
  Answer(ServerReply(discover, kDhcp4Offer, kServer, kOffered));
  Answer(ServerReply(discover, kDhcp4Offer, kOtherServer, 0));  // Only for what it says: no address.
  Answer(ServerReply(discover, kDhcp4Offer, kOtherServer, kOtherOffered), kOtherServer);
  EXPECT_TRUE(Sent().empty());
  // The extra 100 milliseconds carry the clock safely past the end of the try, where the callback
  // is asked to select.
  machine_.RunFor(Seconds(2) + Milliseconds(100));
  const std::vector<ClientMessage> sent = Sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].server, kOtherServer);
  EXPECT_EQ(sent[0].requested, kOtherOffered);
  recorder.offers.clear();  // The caller's copies go; the exchange kept its own.
  Answer(ServerReply(sent[0], kDhcp4Ack, kOtherServer, kOtherOffered), kOtherServer);
  ASSERT_TRUE(finished_);
  EXPECT_EQ(Mode().State, Dhcp4Bound);
  EXPECT_EQ(Ipv4ToHost(Mode().ClientAddress), kOtherOffered);
  // Three offers are reported, so the one without an address reached the caller as well. The
  // choice comes before the request is sent.
  EXPECT_EQ(recorder.events,
            (std::vector<EFI_DHCP4_EVENT>{Dhcp4SendDiscover, Dhcp4RcvdOffer, Dhcp4RcvdOffer, Dhcp4RcvdOffer,
                                          Dhcp4SelectOffer, Dhcp4SendRequest, Dhcp4RcvdAck}));

  // An all-zero configuration takes the callback and options away and keeps the lease.
  const EFI_DHCP4_CONFIG_DATA zeros{};
  ASSERT_OK(dhcp_->Configure(dhcp_, &zeros));
  EXPECT_EQ(Mode().State, Dhcp4Bound);
  EXPECT_EQ(Ipv4ToHost(Mode().ClientAddress), kOtherOffered);
  EXPECT_EQ(Mode().ConfigData.Dhcp4Callback, nullptr);
}

TEST_F(Dhcp4Test, AFloodOfOffersReachesTheCallerWhileTheClientKeepsOne) {
  Recorder recorder;
  uint32_t timeouts[] = {2};
  const EFI_DHCP4_CONFIG_DATA config = recorder.Configuration(timeouts);
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));
  const ClientMessage discover = Sent().at(0);
  Answer(ServerReply(discover, kDhcp4Offer, kServer, kOffered));
  // Measured after the first offer, so that what the client holds for a waiting offer is already
  // counted. The 500 that follow may add nothing to it.
  const size_t pool = machine_.PoolInUse();
  for (uint32_t offer = 0; offer < 500; ++offer)
    Answer(ServerReply(discover, kDhcp4Offer, kOtherServer, kOtherOffered));
  // The caller still sees every offer: the first and the 500 after it.
  EXPECT_EQ(recorder.offers.size(), 501U);
  EXPECT_EQ(machine_.PoolInUse(), pool);
  EXPECT_EQ(ip_.Outstanding(), 0U);
  machine_.RunFor(Seconds(2) + Milliseconds(100));
  EXPECT_EQ(Sent().at(0).server, kServer);  // The first that waited.
}

TEST_F(Dhcp4Test, ARefusedChoiceStartsTheNextTryAndTheLastRefusalEndsTheExchange) {
  Recorder recorder{.select = EFI_NOT_FOUND};
  uint32_t timeouts[] = {1, 1};
  const EFI_DHCP4_CONFIG_DATA config = recorder.Configuration(timeouts);
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  // Empty until Start returns, so a call that is still blocked cannot be mistaken for one that
  // returned a status.
  std::optional<EFI_STATUS> status;
  // Blocking, as iSCSI starts it: the machine runs it while the test plays the server.
  machine_.Launch([&] { status = dhcp_->Start(dhcp_, nullptr); });
  // Both tries get an offer and both choices are refused. The first refusal leads to the discover
  // that the second round expects; the second has no try left to start.
  for (int round = 0; round < 2; ++round) {
    const std::vector<ClientMessage> sent = Sent();
    ASSERT_EQ(sent.size(), 1U) << round;
    EXPECT_EQ(sent[0].type, kDhcp4Discover);
    Answer(ServerReply(sent[0], kDhcp4Offer, kServer, kOffered));
    machine_.RunFor(Seconds(1) + Milliseconds(100));
  }
  // The result is not needed, because the next line checks whether the launched call has come to
  // an end.
  Ignore(machine_.Finish(Seconds(1)));
  EXPECT_FALSE(machine_.IsRunning());
  // The blocking Start hands back the status with which the callback refused.
  EXPECT_EQ(status, EFI_NOT_FOUND);
  EXPECT_EQ(Mode().State, Dhcp4Init);
}

// HTTP boot finds nothing to take among the offers of the first try: it aborts, and no second try is made.
TEST_F(Dhcp4Test, AChoiceAnsweredWithAbortedEndsTheExchangeAtOnce) {
  Recorder recorder{.select = EFI_ABORTED};
  // A second try is configured on purpose: with EFI_NOT_FOUND it would be made, so the empty list
  // of sent messages below shows that EFI_ABORTED is treated differently.
  uint32_t timeouts[] = {1, 1};
  const EFI_DHCP4_CONFIG_DATA config = recorder.Configuration(timeouts);
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));
  Answer(ServerReply(Sent().at(0), kDhcp4Offer, kServer, kOffered));
  machine_.RunFor(Seconds(1) + Milliseconds(100));
  EXPECT_TRUE(finished_);
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(Mode().State, Dhcp4Init);
}

TEST_F(Dhcp4Test, ParseWalksTheOverloadedFieldsAndRefusesOptionsThatLeaveThePacket) {
  // Behind the options: the file field holds a host name, which the overload option points to.
  std::vector<uint8_t> message(Dhcp4Message::kMinimumSize);
  message[0] = Dhcp4Message::kBootReply;
  const uint8_t cookie[] = {0x63, 0x82, 0x53, 0x63};
  // The fixed fields take up 236 bytes, so the cookie comes right after them and ahead of the
  // options.
  std::ranges::copy(cookie, message.begin() + 236);
  const uint8_t in_file[] = {kDhcp4OptionHostName, 3, 'a', 'b', 'c', kDhcp4OptionEnd};
  // The file field starts at offset 108, behind the 64-byte server name at 44.
  std::ranges::copy(in_file, message.begin() + 108);
  // The overload value 1 says that the file field holds options too. With the message type and the
  // host name that makes three options; the end markers are not counted.
  message.insert(message.end(), {kDhcp4OptionOverload, 1, 1, kDhcp4OptionMessageType, 1, kDhcp4Ack, kDhcp4OptionEnd});
  // The packet's own header: Size is the room and Length the part in use, here equal. The message
  // follows at offset 8.
  std::vector<uint8_t> record(8);
  Store(MutableBytes(record), 0, static_cast<uint32_t>(message.size()));
  Store(MutableBytes(record), 4, static_cast<uint32_t>(message.size()));
  record.insert(record.end(), message.begin(), message.end());
  auto* packet = reinterpret_cast<EFI_DHCP4_PACKET*>(record.data());

  // On the way in count is the room in the list, and on the way out the number of options. Exactly
  // 3 is enough.
  uint32_t count = 3;
  std::array<EFI_DHCP4_PACKET_OPTION*, 3> list{};
  ASSERT_OK(dhcp_->Parse(dhcp_, packet, &count, list.data()));
  ASSERT_EQ(count, 3U);
  // Options from the file field come after those of the options field, so the host name is last.
  EXPECT_EQ(list[2]->OpCode, kDhcp4OptionHostName);
  // The list points into the caller's packet and holds no copies: 8 bytes of header, then the file
  // field at 108.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(list[2]), record.data() + 8 + 108);

  // The message type's length now runs past the packet's length, though not past its room.
  packet->Length -= 2;
  record[8 + packet->Length - 2] = 9;
  EXPECT_EQ(dhcp_->Parse(dhcp_, packet, &count, list.data()), EFI_INVALID_PARAMETER);
  // Length may not exceed Size, the room that the packet claims to have.
  packet->Length = packet->Size + 1;
  EXPECT_EQ(dhcp_->Parse(dhcp_, packet, &count, list.data()), EFI_INVALID_PARAMETER);
}

TEST_F(Dhcp4Test, OneChildAtATimeIsConfiguredAndStopSendsNothing) {
  EFI_DHCP4_PROTOCOL* other = NewChild();
  const EFI_DHCP4_CONFIG_DATA config{};
  // Start needs a configuration first.
  EXPECT_EQ(dhcp_->Start(dhcp_, done_.Get()), EFI_NOT_STARTED);
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  // One configured child holds the service, even before it has started.
  EXPECT_EQ(other->Configure(other, &config), EFI_ACCESS_DENIED);
  ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));
  EXPECT_EQ(dhcp_->Start(dhcp_, done_.Get()), EFI_ALREADY_STARTED);
  // While an exchange runs, even the child that owns it can neither start again nor change its
  // configuration.
  EXPECT_EQ(dhcp_->Configure(dhcp_, &config), EFI_ACCESS_DENIED);
  EXPECT_EQ(Sent().size(), 1U);
  ASSERT_OK(dhcp_->Stop(dhcp_));
  EXPECT_TRUE(finished_);
  EXPECT_EQ(Mode().State, Dhcp4Stopped);
  // Longer than the 4 seconds after which an unanswered discover is repeated, so a timer left
  // behind by Stop would show up here.
  machine_.RunFor(Seconds(10));
  EXPECT_TRUE(Sent().empty());
  // Stopping the first child is enough to let the other one be configured.
  EXPECT_OK(other->Configure(other, &config));
  EXPECT_EQ(dhcp_->RenewRebind(dhcp_, false, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(dhcp_->Release(dhcp_), EFI_UNSUPPORTED);

  ip_.SetMedia(false);
  // The other child is configured by now, so the missing link is the reason for the refusal and
  // not its state.
  EXPECT_EQ(other->Start(other, done_.Get()), EFI_NO_MEDIA);
}

TEST_F(Dhcp4Test, AClientAddressIsAskedForAgainFirstAndANakFallsBackToDiscovering) {
  // A nonzero client address makes the client start from a remembered address instead of from a
  // discover.
  const EFI_DHCP4_CONFIG_DATA config{.ClientAddress = Ipv4ToNetwork(kOffered)};
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  EXPECT_EQ(Mode().State, Dhcp4InitReboot);
  // The first round is refused by the server and the second is acknowledged, both from the same
  // configuration.
  for (const bool refused : {true, false}) {
    ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));
    const ClientMessage request = Sent().at(0);
    EXPECT_EQ(request.type, kDhcp4Request);
    EXPECT_EQ(request.requested, kOffered);
    // No offer has been chosen yet, so the request carries no server identifier, which reads as 0.
    EXPECT_EQ(request.server, 0U);
    EXPECT_EQ(Mode().State, Dhcp4Rebooting);
    if (refused) {
      Answer(ServerReply(request, kDhcp4Nak, kServer, 0));
      EXPECT_EQ(Sent().at(0).type, kDhcp4Discover);
      // The fallback has left the client discovering, so it is stopped and configured again to let
      // the second round begin with a request.
      ASSERT_OK(dhcp_->Stop(dhcp_));
      ASSERT_OK(dhcp_->Configure(dhcp_, &config));
      continue;
    }
    Answer(ServerReply(request, kDhcp4Ack, kServer, kOffered));
    ASSERT_TRUE(finished_);
    EXPECT_EQ(Mode().State, Dhcp4Bound);
    EXPECT_EQ(Ipv4ToHost(Mode().ClientAddress), kOffered);
  }
}

TEST_F(Dhcp4Test, ANakSendsTheClientBackToDiscoveringAndForeignRepliesAreIgnored) {
  const EFI_DHCP4_CONFIG_DATA config{};
  ASSERT_OK(dhcp_->Configure(dhcp_, &config));
  ASSERT_OK(dhcp_->Start(dhcp_, done_.Get()));
  ClientMessage discover = Sent().at(0);
  ClientMessage stranger = discover;
  // One flipped bit makes it another client's transaction. The copy has its own transaction ID, so
  // discover keeps the right one for the real offer.
  stranger.message.transaction_id ^= 1;
  Answer(ServerReply(stranger, kDhcp4Offer, kServer, kOffered));
  EXPECT_TRUE(Sent().empty());
  Answer(ServerReply(discover, kDhcp4Offer, kServer, kOffered));
  const ClientMessage request = Sent().at(0);
  // The datagram comes from the chosen server's address and offers the right client address; just
  // the identifier option differs, and that decides.
  Answer(ServerReply(request, kDhcp4Ack, kOtherServer, kOffered));  // Another server's: not for this request.
  EXPECT_FALSE(finished_);
  Answer(ServerReply(request, kDhcp4Nak, kServer, 0));
  const std::vector<ClientMessage> sent = Sent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].type, kDhcp4Discover);
  // The refusal does not end the exchange: a new discover is out and the client waits for offers
  // again.
  EXPECT_EQ(Mode().State, Dhcp4Selecting);
}

}  // namespace
}  // namespace lumvo::tests
