// Simple Network over a virtio network card played here through PCI I/O, on a wire that the test drives: it hands
// the card frames, reads what the card sent, pulls the link, and makes the card misbehave.
#include "firmware_core/devices/virtio/network.h"

#include <functional>
#include <optional>
#include <vector>

#include "base/device_path/device_path.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

using tests::Machine;
using tests::Must;

using tests::Frame;

constexpr uint32_t kMacFeature = 1U << 5, kStatusFeature = 1U << 16;
constexpr size_t kHeaderSize = 12;

constexpr uint8_t kOurs[6] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
constexpr uint8_t kPeer[6] = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kGroup[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
constexpr uint8_t kOtherGroup[6] = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02};
constexpr uint16_t kArp = 0x0806;

// A frame from one address to another, with a payload that tells frames apart.
Frame MakeFrame(const uint8_t (&to)[6], const uint8_t (&from)[6], uint8_t mark, size_t payload = 46) {
  Frame frame(to, to + 6);
  frame.insert(frame.end(), from, from + 6);
  frame.push_back(kArp >> 8);
  frame.push_back(kArp & 0xFF);
  frame.resize(frame.size() + payload, mark);
  return frame;
}

using FakeVirtioNic = tests::FakeNetworkCard;

class VirtioNetwork : public testing::Test {
 protected:
  void SetUp() override { snp_ = &Connect(); }

  void TearDown() override {
    if (nic_) EXPECT_OK(BootServices().DisconnectController(nic_->Handle(), nullptr, nullptr));
  }

  EFI_SIMPLE_NETWORK_PROTOCOL& Connect(uint32_t features = kMacFeature | kStatusFeature) {
    if (nic_) EXPECT_OK(BootServices().DisconnectController(nic_->Handle(), nullptr, nullptr));
    nic_.emplace(features);
    EXPECT_OK(InstallNetworkDriver(ImageHandle()));
    EXPECT_OK(BootServices().ConnectController(nic_->Handle(), nullptr, nullptr, false));
    child_ = Must(HandlesWith(EFI_SIMPLE_NETWORK_PROTOCOL::kGuid))[0];
    return *Must(ProtocolOn<EFI_SIMPLE_NETWORK_PROTOCOL>(child_));
  }

  // Started and initialized, taking unicast and broadcast frames.
  EFI_SIMPLE_NETWORK_PROTOCOL& Up() {
    EXPECT_OK(snp_->Start(snp_));
    EXPECT_OK(snp_->Initialize(snp_, 0, 0));
    EXPECT_OK(Filter(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST));
    return *snp_;
  }

  EFI_STATUS Filter(uint32_t enable, std::vector<EFI_MAC_ADDRESS> groups = {}) const {
    return snp_->ReceiveFilters(snp_, enable, ~enable & snp_->Mode->ReceiveFilterMask, groups.empty(), groups.size(),
                                groups.data());
  }

  // The frame that Receive gives, if it gives one.
  std::optional<Frame> Take() const {
    Frame frame(2000);
    size_t size = frame.size();
    const EFI_STATUS status = snp_->Receive(snp_, nullptr, &size, frame.data(), nullptr, nullptr, nullptr);
    if (status == EFI_NOT_READY) return std::nullopt;
    EXPECT_OK(status);
    frame.resize(size);
    return frame;
  }

  // Whether a frame sent through the card after whatever the test did still goes out, and one received comes in.
  void ExpectWorking() {
    Frame frame = MakeFrame(kPeer, kOurs, 0x77);
    nic_->sent.clear();
    ASSERT_OK(snp_->Transmit(snp_, 0, frame.size(), frame.data(), nullptr, nullptr, nullptr));
    EXPECT_EQ(nic_->sent, std::vector<Frame>{frame});
    const Frame in = MakeFrame(kOurs, kPeer, 0x78);
    EXPECT_TRUE(nic_->Deliver(in));
    EXPECT_EQ(Take(), in);
  }

  Machine machine_;
  std::optional<FakeVirtioNic> nic_;
  EFI_HANDLE child_ = nullptr;
  EFI_SIMPLE_NETWORK_PROTOCOL* snp_ = nullptr;
};

EFI_MAC_ADDRESS Mac(const uint8_t (&bytes)[6]) {
  EFI_MAC_ADDRESS mac{};
  std::copy_n(bytes, 6, mac.Addr);
  return mac;
}

// The child's path is the card's with a MAC node after it, and the mode describes an Ethernet card that is stopped.
TEST_F(VirtioNetwork, TheChildIsNamedByItsMacAddress) {
  const DevicePathView path = Must(DevicePathView::From(Must(ProtocolOn<EFI_DEVICE_PATH_PROTOCOL>(child_))));
  const DevicePathNode last = path.Last();
  ASSERT_TRUE(last.Is<MAC_ADDR_DEVICE_PATH>());
  const auto* mac = last.As<MAC_ADDR_DEVICE_PATH>();
  EXPECT_TRUE(std::equal(kOurs, kOurs + 6, mac->MacAddress.Addr));
  EXPECT_EQ(mac->IfType, 1);
  const EFI_SIMPLE_NETWORK_MODE& mode = *snp_->Mode;
  EXPECT_EQ(mode.State, EfiSimpleNetworkStopped);
  EXPECT_EQ(mode.HwAddressSize, 6U);
  EXPECT_EQ(mode.MediaHeaderSize, 14U);
  EXPECT_EQ(mode.MaxPacketSize, 1500U);
  EXPECT_TRUE(std::equal(kOurs, kOurs + 6, mode.CurrentAddress.Addr));
  EXPECT_TRUE(std::equal(kBroadcast, kBroadcast + 6, mode.BroadcastAddress.Addr));
  EXPECT_TRUE(mode.MediaPresentSupported);
}

// Each state refuses what belongs to another, and the card works after every way round the states.
TEST_F(VirtioNetwork, StatesRefuseWhatIsNotTheirsAndEndWorking) {
  Frame frame = MakeFrame(kPeer, kOurs, 1);
  const auto transmit = [&] { return snp_->Transmit(snp_, 0, frame.size(), frame.data(), nullptr, nullptr, nullptr); };
  EXPECT_EQ(transmit(), EFI_NOT_STARTED);
  EXPECT_EQ(snp_->Stop(snp_), EFI_NOT_STARTED);
  EXPECT_EQ(snp_->Initialize(snp_, 0, 0), EFI_NOT_STARTED);
  ASSERT_OK(snp_->Start(snp_));
  EXPECT_EQ(snp_->Start(snp_), EFI_ALREADY_STARTED);
  EXPECT_EQ(transmit(), EFI_DEVICE_ERROR);
  EXPECT_EQ(snp_->Shutdown(snp_), EFI_DEVICE_ERROR);
  EXPECT_EQ(nic_->sent.size(), 0U);

  ASSERT_OK(snp_->Initialize(snp_, 0, 0));
  ASSERT_OK(Filter(EFI_SIMPLE_NETWORK_RECEIVE_UNICAST));
  ExpectWorking();
  const uint32_t filters = snp_->Mode->ReceiveFilterSetting;
  // As a program under a running network stack might do: the stack's filters and address stay.
  ASSERT_OK(snp_->Shutdown(snp_));
  EXPECT_EQ(snp_->Mode->State, EfiSimpleNetworkStarted);
  ASSERT_OK(snp_->Initialize(snp_, 0, 0));
  ExpectWorking();
  ASSERT_OK(snp_->Stop(snp_));
  EXPECT_EQ(snp_->Mode->State, EfiSimpleNetworkStopped);
  EXPECT_EQ(nic_->Status(), 0);
  ASSERT_OK(snp_->Start(snp_));
  ASSERT_OK(snp_->Initialize(snp_, 0, 0));
  ASSERT_OK(snp_->Initialize(snp_, 0, 0));
  ASSERT_OK(snp_->Reset(snp_, false));
  EXPECT_EQ(snp_->Mode->ReceiveFilterSetting, filters);
  ExpectWorking();
}

// With a header size the header is built in the caller's frame; the frame is given back once, through GetStatus.
TEST_F(VirtioNetwork, TransmitBuildsTheHeaderAndGivesTheBufferBack) {
  Up();
  Frame frame(60, 0xAB);
  const EFI_MAC_ADDRESS to = Mac(kPeer);
  const uint16_t protocol = kArp;
  ASSERT_OK(snp_->Transmit(snp_, 14, frame.size(), frame.data(), nullptr, &to, &protocol));
  ASSERT_EQ(nic_->sent.size(), 1U);
  Frame expected = MakeFrame(kPeer, kOurs, 0xAB, 60 - 14);
  EXPECT_EQ(nic_->sent[0], expected);
  EXPECT_EQ(frame, expected);

  uint32_t interrupts = 0;
  void* buffer = nullptr;
  ASSERT_OK(snp_->GetStatus(snp_, &interrupts, &buffer));
  EXPECT_EQ(buffer, frame.data());
  EXPECT_EQ(interrupts, EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT);
  ASSERT_OK(snp_->GetStatus(snp_, &interrupts, &buffer));
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(interrupts, 0U);
  EXPECT_EQ(snp_->GetStatus(snp_, nullptr, nullptr), EFI_INVALID_PARAMETER);

  struct Refused {
    size_t header_size, size;
    bool destination, protocol;
    EFI_STATUS status;
  };
  for (const Refused& refused :
       {Refused{14, 60, false, true, EFI_INVALID_PARAMETER}, Refused{14, 60, true, false, EFI_INVALID_PARAMETER},
        Refused{12, 60, true, true, EFI_INVALID_PARAMETER}, Refused{0, 13, false, false, EFI_BUFFER_TOO_SMALL},
        Refused{0, 1519, false, false, EFI_INVALID_PARAMETER}}) {
    Frame big(2000);
    EXPECT_EQ(snp_->Transmit(snp_, refused.header_size, refused.size, big.data(), nullptr,
                             refused.destination ? &to : nullptr, refused.protocol ? &protocol : nullptr),
              refused.status);
  }
  EXPECT_EQ(nic_->sent.size(), 1U);
}

// Until the caller takes its frames back, each holds a slot; then sending goes on.
TEST_F(VirtioNetwork, TransmitWaitsForFramesToBeTakenBack) {
  Up();
  Frame frame = MakeFrame(kPeer, kOurs, 2);
  size_t accepted = 0;
  while (snp_->Transmit(snp_, 0, frame.size(), frame.data(), nullptr, nullptr, nullptr) == EFI_SUCCESS) ++accepted;
  EXPECT_GE(accepted, 8U);
  EXPECT_LE(accepted, 256U);
  void* buffer = nullptr;
  for (size_t taken = 0; taken < accepted; ++taken) {
    ASSERT_OK(snp_->GetStatus(snp_, nullptr, &buffer));
    EXPECT_EQ(buffer, frame.data());
  }
  ASSERT_OK(snp_->GetStatus(snp_, nullptr, &buffer));
  EXPECT_EQ(buffer, nullptr);
  ExpectWorking();
}

// Receive gives frames in their order with their addresses and type, says how much room one needs and keeps it,
// and says when there is none. WaitForPacket is signalled while one waits.
TEST_F(VirtioNetwork, ReceiveGivesFramesInOrder) {
  Up();
  Frame buffer(100);
  size_t size = buffer.size();
  EXPECT_EQ(snp_->Receive(snp_, nullptr, &size, buffer.data(), nullptr, nullptr, nullptr), EFI_NOT_READY);
  EXPECT_EQ(BootServices().CheckEvent(snp_->WaitForPacket), EFI_NOT_READY);
  const Frame first = MakeFrame(kOurs, kPeer, 1, 200), second = MakeFrame(kBroadcast, kPeer, 2);
  ASSERT_TRUE(nic_->Deliver(first));
  ASSERT_TRUE(nic_->Deliver(second));
  EXPECT_OK(BootServices().CheckEvent(snp_->WaitForPacket));
  uint32_t interrupts = 0;
  ASSERT_OK(snp_->GetStatus(snp_, &interrupts, nullptr));
  EXPECT_EQ(interrupts, EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT);

  EXPECT_EQ(snp_->Receive(snp_, nullptr, &size, buffer.data(), nullptr, nullptr, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, first.size());
  EXPECT_EQ(snp_->Receive(snp_, nullptr, nullptr, buffer.data(), nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  buffer.resize(2000);
  size = buffer.size();
  size_t header_size = 0;
  EFI_MAC_ADDRESS source{}, destination{};
  uint16_t protocol = 0;
  ASSERT_OK(snp_->Receive(snp_, &header_size, &size, buffer.data(), &source, &destination, &protocol));
  EXPECT_EQ(Frame(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(size)), first);
  EXPECT_EQ(header_size, 14U);
  EXPECT_TRUE(std::equal(kPeer, kPeer + 6, source.Addr));
  EXPECT_TRUE(std::equal(kOurs, kOurs + 6, destination.Addr));
  EXPECT_EQ(protocol, kArp);
  EXPECT_EQ(Take(), second);
  EXPECT_EQ(Take(), std::nullopt);
}

// Every frame is heard; only those that the filters take are kept, and the others give their buffer back at once.
TEST_F(VirtioNetwork, FiltersChooseTheFramesKept) {
  Up();
  constexpr uint32_t kUnicast = EFI_SIMPLE_NETWORK_RECEIVE_UNICAST, kMulticast = EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST,
                     kBroadcastBit = EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST,
                     kPromiscuous = EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS,
                     kAllGroups = EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST;
  const Frame ours = MakeFrame(kOurs, kPeer, 1), others = MakeFrame(kPeer, kPeer, 2),
              broadcast = MakeFrame(kBroadcast, kPeer, 3), group = MakeFrame(kGroup, kPeer, 4),
              other_group = MakeFrame(kOtherGroup, kPeer, 5);
  struct Row {
    uint32_t filters;
    std::vector<Frame> kept;
  };
  const Row rows[] = {
      {0, {}},
      {kUnicast, {ours}},
      {kBroadcastBit, {broadcast}},
      {kMulticast, {group}},
      {kAllGroups, {group, other_group}},
      {kPromiscuous, {ours, others, broadcast, group, other_group}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filters);
    ASSERT_OK(Filter(row.filters, {Mac(kGroup)}));
    std::vector<Frame> kept;
    for (int round = 0; round < 40; ++round) {  // More than the buffers: those not kept must come back.
      for (const Frame& frame : {ours, others, broadcast, group, other_group}) ASSERT_TRUE(nic_->Deliver(frame));
      while (const auto frame = Take()) {
        if (round == 0) kept.push_back(*frame);
      }
    }
    EXPECT_EQ(kept, row.kept);
  }

  // A station address of our own choosing takes the unicast frames.
  ASSERT_OK(Filter(kUnicast));
  const EFI_MAC_ADDRESS peer = Mac(kPeer);
  ASSERT_OK(snp_->StationAddress(snp_, false, &peer));
  ASSERT_TRUE(nic_->Deliver(ours));
  ASSERT_TRUE(nic_->Deliver(others));
  EXPECT_EQ(Take(), others);
  EXPECT_EQ(Take(), std::nullopt);
  const EFI_MAC_ADDRESS group_address = Mac(kGroup);
  EXPECT_EQ(snp_->StationAddress(snp_, false, &group_address), EFI_INVALID_PARAMETER);
  ASSERT_OK(snp_->StationAddress(snp_, true, nullptr));
  EXPECT_TRUE(std::equal(kOurs, kOurs + 6, snp_->Mode->CurrentAddress.Addr));

  // Groups must be group addresses, and no more than fit.
  EXPECT_EQ(Filter(kMulticast, {Mac(kPeer)}), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Filter(kMulticast, std::vector(17, Mac(kGroup))), EFI_INVALID_PARAMETER);
  EXPECT_EQ(snp_->ReceiveFilters(snp_, 0x20, 0, true, 0, nullptr), EFI_INVALID_PARAMETER);
}

// What the card writes is outside input: frames too short for their header, and those with a header for features
// never asked for, are dropped, and the card goes on.
TEST_F(VirtioNetwork, MalformedFramesAreDropped) {
  Up();
  const Frame runt(13, 0xFF);
  ASSERT_TRUE(nic_->Deliver(runt));
  std::array<uint8_t, kHeaderSize> segmented{};
  segmented[1] = 1;
  nic_->tamper.header = segmented;
  ASSERT_TRUE(nic_->Deliver(MakeFrame(kBroadcast, kPeer, 1)));
  std::array<uint8_t, kHeaderSize> merged{};
  merged[10] = 2;
  nic_->tamper.header = merged;
  ASSERT_TRUE(nic_->Deliver(MakeFrame(kBroadcast, kPeer, 2)));
  nic_->tamper.written = 0;
  ASSERT_TRUE(nic_->Deliver(MakeFrame(kBroadcast, kPeer, 3)));
  EXPECT_EQ(Take(), std::nullopt);
  const Frame largest = MakeFrame(kBroadcast, kPeer, 4, 1504);
  ASSERT_TRUE(nic_->Deliver(largest));
  EXPECT_EQ(Take(), largest);
  ExpectWorking();
}

// A card that claims more bytes than the buffer holds, or a buffer that it was not given, is stopped before anything
// is read from it, and works again after a reset.
TEST_F(VirtioNetwork, ACardThatMisbehavesIsStopped) {
  Up();
  const FakeVirtioNic::Tamper tampers[] = {{.written = 12 + 1518 + 1}, {.head = 300}, {.head = 1000}};
  for (const auto& tamper : tampers) {
    nic_->tamper = tamper;
    ASSERT_TRUE(nic_->Deliver(MakeFrame(kOurs, kPeer, 1)));
    Frame buffer(2000);
    size_t size = buffer.size();
    EXPECT_EQ(snp_->Receive(snp_, nullptr, &size, buffer.data(), nullptr, nullptr, nullptr), EFI_DEVICE_ERROR);
    EXPECT_EQ(nic_->Status(), 0);
    EXPECT_EQ(snp_->Transmit(snp_, 0, 60, buffer.data(), nullptr, nullptr, nullptr), EFI_DEVICE_ERROR);
    ASSERT_OK(snp_->Reset(snp_, false));
    ExpectWorking();
  }
}

// MediaPresent follows the link at every GetStatus; a card without the status field is always connected.
TEST_F(VirtioNetwork, MediaFollowsTheLink) {
  Up();
  EXPECT_TRUE(snp_->Mode->MediaPresent);
  uint32_t interrupts = 0;
  nic_->link = 0;
  ASSERT_OK(snp_->GetStatus(snp_, &interrupts, nullptr));
  EXPECT_FALSE(snp_->Mode->MediaPresent);
  nic_->link = 1;
  ASSERT_OK(snp_->GetStatus(snp_, &interrupts, nullptr));
  EXPECT_TRUE(snp_->Mode->MediaPresent);

  snp_ = &Connect(kMacFeature);
  Up();
  nic_->link = 0;
  ASSERT_OK(snp_->GetStatus(snp_, &interrupts, nullptr));
  EXPECT_FALSE(snp_->Mode->MediaPresentSupported);
  EXPECT_TRUE(snp_->Mode->MediaPresent);
}

TEST_F(VirtioNetwork, MulticastAddressesMapToGroups) {
  Up();
  EFI_IP_ADDRESS ip{};
  EFI_MAC_ADDRESS mac{};
  ip.v4 = {{239, 129, 2, 3}};
  ASSERT_OK(snp_->MCastIpToMac(snp_, false, &ip, &mac));
  EXPECT_EQ(Frame(mac.Addr, mac.Addr + 6), (Frame{0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}));
  ip.v4 = {{10, 0, 2, 2}};
  EXPECT_EQ(snp_->MCastIpToMac(snp_, false, &ip, &mac), EFI_INVALID_PARAMETER);
  ip.v6 = {{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x12, 0x34, 0x56}};
  ASSERT_OK(snp_->MCastIpToMac(snp_, true, &ip, &mac));
  EXPECT_EQ(Frame(mac.Addr, mac.Addr + 6), (Frame{0x33, 0x33, 0xFF, 0x12, 0x34, 0x56}));
}

// The operating system gets the memory that the card shared with us, so the card stops first.
TEST_F(VirtioNetwork, TheCardIsResetWhenBootServicesEnd) {
  Up();
  ASSERT_NE(nic_->Status(), 0);
  ASSERT_OK(SignalEventGroup(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES));
  EXPECT_EQ(nic_->Status(), 0);
  EXPECT_FALSE(nic_->Deliver(MakeFrame(kOurs, kPeer, 1)));
}

}  // namespace
}  // namespace lumvo::firmware_core::devices::virtio
