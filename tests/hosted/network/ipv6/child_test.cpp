// The members of EFI_IP6_PROTOCOL and the service binding, against their argument rules and states: what each
// refuses and with which status, tokens that wait for resolution until cancelled or timed out, and children that go
// with their work undone, leaving the pool as it was.
#include <gtest/gtest.h>

#include "base/net/layer_utilities.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/virtio/network.h"
#include "network/ipv6/driver.h"
#include "network/ipv6/ipsec.h"
#include "tests/hosted/network/ipv6/fake_discovery.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::tests {
namespace {

constexpr EFI_IPv6_ADDRESS kPeer{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr EFI_IPv6_ADDRESS kSilent{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}};
constexpr EFI_IPv6_ADDRESS kStranger{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}};
constexpr EFI_IPv6_ADDRESS kGroup{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}};
constexpr uint8_t kUdp = 17;

struct Completion {
  Completion() { EXPECT_OK(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Set, &done, &event)); }
  ~Completion() { Ignore(BootServices().CloseEvent(event)); }
  static void Set(EFI_EVENT, void* flag) { *static_cast<bool*>(flag) = true; }
  bool done = false;
  EFI_EVENT event = nullptr;
};

// A transmit of some bytes, with its own token.
struct Outgoing {
  explicit Outgoing(uint32_t size = 16) : data(size, 1) {
    transmit.DataLength = size;
    transmit.FragmentCount = 1;
    transmit.FragmentTable[0] = {size, data.data()};
    token = {.Event = done.event, .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit}};
  }
  std::vector<uint8_t> data;
  EFI_IP6_TRANSMIT_DATA transmit{};
  Completion done;
  EFI_IP6_COMPLETION_TOKEN token{};
};

class Ipv6Child : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()));
    // Each machine watches for IPsec anew: what the image's globals remember of one is gone with it.
    ASSERT_OK(network::ipv6::WatchForIp6Ipsec());
    ASSERT_OK(network::ipv6::InstallIp6Driver(ImageHandle(), FakeDiscovery::Make));
    ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    nic_ = Must(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid))[0];
    binding_ =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(nic_, EFI_IP6_PROTOCOL::kServiceBindingGuid)));
    discovery_ = FakeDiscovery::last;
    discovery_->neighbours[FakeDiscovery::Key(kPeer)] = {};
    machine_.RunFor(Milliseconds(30));
    card_.TakeSent();
    pool_ = machine_.PoolInUse();
    ASSERT_OK(binding_->CreateChild(binding_, &handle_));
    ip_ = Must(ProtocolOn<EFI_IP6_PROTOCOL>(handle_));
  }

  void TearDown() override {
    if (handle_ != nullptr) EXPECT_OK(binding_->DestroyChild(binding_, handle_));
    EXPECT_EQ(machine_.PoolInUse(), pool_);
  }

  static EFI_IP6_CONFIG_DATA Configuration(const EFI_IPv6_ADDRESS& destination = kPeer) {
    return {
        .DefaultProtocol = kUdp, .DestinationAddress = destination, .StationAddress = kOurLinkLocal, .HopLimit = 64};
  }

  Machine machine_;
  FakeNetworkCard card_;
  EFI_HANDLE nic_ = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  FakeDiscovery* discovery_ = nullptr;
  size_t pool_ = 0;
  EFI_HANDLE handle_ = nullptr;
  EFI_IP6_PROTOCOL* ip_ = nullptr;
};

TEST_F(Ipv6Child, MembersRefuseWorkUntilConfigured) {
  Outgoing outgoing;
  EXPECT_EQ(ip_->Transmit(ip_, &outgoing.token), EFI_NOT_STARTED);
  Completion received;
  EFI_IP6_COMPLETION_TOKEN receive{.Event = received.event};
  EXPECT_EQ(ip_->Receive(ip_, &receive), EFI_NOT_STARTED);
  EXPECT_EQ(ip_->Groups(ip_, true, &kGroup), EFI_NOT_STARTED);
  EXPECT_EQ(ip_->Cancel(ip_, nullptr), EFI_NOT_STARTED);
  EXPECT_EQ(ip_->Poll(ip_), EFI_NOT_STARTED);
  EFI_IP6_MODE_DATA mode{};
  ASSERT_OK(ip_->GetModeData(ip_, &mode, nullptr, nullptr));
  EXPECT_FALSE(mode.IsStarted);
  EXPECT_EQ(mode.MaxPacketSize, 1240U);
  EXPECT_EQ(mode.IcmpTypeCount, 23U);
  ASSERT_EQ(mode.AddressCount, 1U);
  EXPECT_TRUE(network::ipv6::SameIpv6Address(mode.AddressList[0].Address, kOurLinkLocal));
  ReleaseIp6ModeLists(mode);
}

TEST_F(Ipv6Child, ConfigureChecksStationAndProtocol) {
  for (const uint8_t refused : {0, 44, 59, 60}) {
    EFI_IP6_CONFIG_DATA configuration = Configuration();
    configuration.DefaultProtocol = refused;
    EXPECT_EQ(ip_->Configure(ip_, &configuration), EFI_INVALID_PARAMETER) << int{refused};
  }
  EFI_IP6_CONFIG_DATA foreign = Configuration();
  foreign.StationAddress = kStranger;
  EXPECT_EQ(ip_->Configure(ip_, &foreign), EFI_INVALID_PARAMETER);
  EFI_IP6_CONFIG_DATA configuration = Configuration();
  ASSERT_OK(ip_->Configure(ip_, &configuration));
  // The same station with new filters is taken; another station is not.
  configuration.AcceptIcmpErrors = true;
  EXPECT_OK(ip_->Configure(ip_, &configuration));
  EFI_IP6_CONFIG_DATA moved = Configuration();
  moved.StationAddress = kPeer;
  EXPECT_EQ(ip_->Configure(ip_, &moved), EFI_INVALID_PARAMETER);
  // Unconfigured twice, then destroyed: nothing is released twice.
  EXPECT_OK(ip_->Configure(ip_, nullptr));
  EXPECT_OK(ip_->Configure(ip_, nullptr));
}

TEST_F(Ipv6Child, TransmitChecksItsArgumentsInOrder) {
  EFI_IP6_CONFIG_DATA configuration = Configuration();
  ASSERT_OK(ip_->Configure(ip_, &configuration));
  Outgoing mismatched;
  mismatched.transmit.DataLength = 15;
  EXPECT_EQ(ip_->Transmit(ip_, &mismatched.token), EFI_INVALID_PARAMETER);
  Outgoing with_destination;
  with_destination.transmit.DestinationAddress = kPeer;  // The configured one is set too.
  EXPECT_EQ(ip_->Transmit(ip_, &with_destination.token), EFI_INVALID_PARAMETER);
  Outgoing headers_without_buffer;
  headers_without_buffer.transmit.ExtHdrsLength = 8;
  EXPECT_EQ(ip_->Transmit(ip_, &headers_without_buffer.token), EFI_INVALID_PARAMETER);
  Outgoing too_long(65537);
  EXPECT_EQ(ip_->Transmit(ip_, &too_long.token), EFI_BAD_BUFFER_SIZE);
  // 65536 passes the member's check; no datagram can carry it.
  Outgoing longest(65536);
  EXPECT_EQ(ip_->Transmit(ip_, &longest.token), EFI_BAD_BUFFER_SIZE);
  Outgoing odd_headers;
  uint8_t headers[4] = {kUdp, 0, 1, 0};
  odd_headers.transmit.ExtHdrsLength = sizeof(headers);
  odd_headers.transmit.ExtHdrs = headers;
  odd_headers.transmit.NextHeader = 60;
  EXPECT_EQ(ip_->Transmit(ip_, &odd_headers.token), EFI_INVALID_PARAMETER);
  machine_.RunFor(Milliseconds(30));
  EXPECT_TRUE(card_.TakeSent().empty());
}

// A datagram to a neighbour that never answers waits; a second token with the same event is refused; Cancel ends it
// with EFI_ABORTED, and a transmit time-out does too.
TEST_F(Ipv6Child, WaitingTransmitsEndByCancelOrTimeOut) {
  EFI_IP6_CONFIG_DATA configuration = Configuration(kSilent);
  configuration.TransmitTimeout = 1000000;
  ASSERT_OK(ip_->Configure(ip_, &configuration));
  Outgoing first;
  ASSERT_OK(ip_->Transmit(ip_, &first.token));
  EFI_IP6_COMPLETION_TOKEN same_event = first.token;
  EXPECT_EQ(ip_->Transmit(ip_, &same_event), EFI_ACCESS_DENIED);
  machine_.RunFor(Milliseconds(30));
  EXPECT_FALSE(first.done.done);
  ASSERT_OK(ip_->Cancel(ip_, &first.token));
  EXPECT_TRUE(first.done.done);
  EXPECT_EQ(first.token.Status, EFI_ABORTED);
  EXPECT_EQ(ip_->Cancel(ip_, &first.token), EFI_NOT_FOUND);

  Outgoing timed;
  ASSERT_OK(ip_->Transmit(ip_, &timed.token));
  machine_.RunFor(Milliseconds(2100));
  EXPECT_TRUE(timed.done.done);
  EXPECT_EQ(timed.token.Status, EFI_ABORTED);
}

// Destroying a child with a waiting transmit, a pending receive and a group ends them all, and the next destroy of
// its handle is no false success.
TEST_F(Ipv6Child, DestroyEndsEverythingTheChildHolds) {
  EFI_IP6_CONFIG_DATA configuration = Configuration(kSilent);
  ASSERT_OK(ip_->Configure(ip_, &configuration));
  Outgoing waiting;
  ASSERT_OK(ip_->Transmit(ip_, &waiting.token));
  Completion received;
  EFI_IP6_COMPLETION_TOKEN receive{.Event = received.event};
  ASSERT_OK(ip_->Receive(ip_, &receive));
  ASSERT_OK(ip_->Groups(ip_, true, &kGroup));
  EXPECT_EQ(ip_->Groups(ip_, true, &kGroup), EFI_ALREADY_STARTED);
  EXPECT_TRUE(discovery_->IsGroupJoined(kGroup));
  ASSERT_OK(binding_->DestroyChild(binding_, std::exchange(handle_, nullptr)));
  EXPECT_TRUE(waiting.done.done);
  EXPECT_EQ(waiting.token.Status, EFI_ABORTED);
  EXPECT_TRUE(received.done);
  EXPECT_EQ(receive.Status, EFI_ABORTED);
  EXPECT_FALSE(discovery_->IsGroupJoined(kGroup));
}

TEST_F(Ipv6Child, GroupsAndRoutesFollowTheirRules) {
  EFI_IP6_CONFIG_DATA configuration = Configuration();
  ASSERT_OK(ip_->Configure(ip_, &configuration));
  EXPECT_EQ(ip_->Groups(ip_, true, &kPeer), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ip_->Groups(ip_, false, &kGroup), EFI_NOT_FOUND);
  EXPECT_OK(ip_->Groups(ip_, false, nullptr));
  const EFI_IPv6_ADDRESS any{};
  // A route needs a foreign unicast gateway on the station's prefix; an unspecified one is refused.
  EXPECT_EQ(ip_->Routes(ip_, false, &kStranger, 64, &any), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ip_->Routes(ip_, false, &kStranger, 64, &kOurLinkLocal), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ip_->Routes(ip_, false, &kStranger, 129, &kPeer), EFI_INVALID_PARAMETER);
  ASSERT_OK(ip_->Routes(ip_, false, &kStranger, 64, &kPeer));
  EXPECT_EQ(ip_->Routes(ip_, false, &kStranger, 64, &kPeer), EFI_ACCESS_DENIED);
  EFI_IP6_MODE_DATA mode{};
  ASSERT_OK(ip_->GetModeData(ip_, &mode, nullptr, nullptr));
  ASSERT_EQ(mode.RouteCount, 1U);
  EXPECT_EQ(mode.RouteTable[0].PrefixLength, 64);
  EXPECT_EQ(mode.RouteTable[0].Destination.Addr[15], 0);  // Its host bits cleared.
  ReleaseIp6ModeLists(mode);
  ASSERT_OK(ip_->Routes(ip_, true, &kStranger, 64, nullptr));
  EXPECT_EQ(ip_->Routes(ip_, true, &kStranger, 64, nullptr), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace lumvo::tests
