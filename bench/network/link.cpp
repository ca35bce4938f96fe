// The managed network and ARP on the hosted wire: time that grows no faster than the frames, and tables at their
// limits that cost little more than empty ones.
#include "bench/report.h"
#include "firmware_core/devices/virtio/network.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/arp.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::bench {
namespace {

using namespace tests;

constexpr double kLinear = 12, kFullTables = 2, kVlan = 1.1;
constexpr uint16_t kTestType = 0x88B5;
constexpr EthernetAddress kPeer = {0x52, 0x55, 0xC0, 0x00, 0x02, 0x01};
constexpr size_t kFramesPerTick = 32;  // Fewer than the card's buffers, so that none waits on the wire.
constexpr uint64_t kTick = Milliseconds(10);

constexpr uint16_t kVlanId = 10;

// A machine with the card connected, and a child of the named service on it; on VLAN 10 if asked, whose device is
// the last to have the service.
struct Network {
  explicit Network(const EFI_GUID& service, bool on_vlan = false) {
    Must(Result<void>(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle())));
    Must(Result<void>(BootServices().ConnectController(card.Handle(), nullptr, nullptr, true)));
    if (on_vlan) {
      auto* config = Must(LocateProtocol<EFI_VLAN_CONFIG_PROTOCOL>());
      Must(Result<void>(config->Set(config, kVlanId, 3)));
    }
    const auto handles = Must(HandlesWith(service));
    binding = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(handles[handles.size() - 1], service)));
    Must(Result<void>(binding->CreateChild(binding, &child)));
  }

  Machine machine{{.console = false}};
  FakeNetworkCard card;
  EFI_SERVICE_BINDING_PROTOCOL* binding = nullptr;
  EFI_HANDLE child = nullptr;
};

EFI_MANAGED_NETWORK_PROTOCOL& ManagedChild(const Network& network) {
  auto& mnp = *Must(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(network.child));
  const EFI_MANAGED_NETWORK_CONFIG_DATA config{.ProtocolTypeFilter = kTestType, .EnableUnicastReceive = true};
  Must(Result<void>(mnp.Configure(&mnp, &config)));
  return mnp;
}

// A frame of the test's own type, tagged for VLAN 10 or not.
Frame TestFrame(bool on_vlan) {
  Frame payload(1000, 0x5A);
  if (!on_vlan) return EthernetFrame(FakeNetworkCard::kMac, kPeer, kTestType, Bytes(payload));
  const Frame tag = {0x60, kVlanId, kTestType >> 8, kTestType & 0xFF};
  payload.insert(payload.begin(), tag.begin(), tag.end());
  return EthernetFrame(FakeNetworkCard::kMac, kPeer, kEtherTypeVlan, Bytes(payload));
}

// Frames to a child that takes each one, or, with a full queue, to one that never does, so that each frame pushes
// the oldest out.
double TimeReceiving(size_t count, bool full_queue, bool on_vlan = false) {
  return MedianOf([&] {
    Network network(EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid, on_vlan);
    EFI_MANAGED_NETWORK_PROTOCOL& mnp = ManagedChild(network);
    const Frame frame = TestFrame(on_vlan);
    const Event event = Must(Event::Create());
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{.Event = event.Get()};
    if (!full_queue) Must(Result<void>(mnp.Receive(&mnp, &token)));
    return SecondsOf([&] {
      for (size_t sent = 0; sent < count; sent += kFramesPerTick) {
        for (size_t index = 0; index < kFramesPerTick; ++index) network.card.Put(frame);
        network.machine.RunFor(kTick);
        while (!full_queue && event.Check()) {
          Must(Result<void>(BootServices().SignalEvent(token.Packet.RxData->RecycleEvent)));
          Must(Result<void>(mnp.Receive(&mnp, &token)));
        }
      }
    });
  });
}

// Frames that a child sends, each complete when Transmit returns.
double TimeSending(size_t count, bool on_vlan) {
  return MedianOf([&] {
    Network network(EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid, on_vlan);
    EFI_MANAGED_NETWORK_PROTOCOL& mnp = ManagedChild(network);
    Frame payload(1000, 0x5A);
    EFI_MAC_ADDRESS to{};
    std::ranges::copy(kPeer, to.Addr);
    EFI_MANAGED_NETWORK_TRANSMIT_DATA data{.DestinationAddress = &to,
                                           .ProtocolType = kTestType,
                                           .DataLength = static_cast<uint32_t>(payload.size()),
                                           .FragmentCount = 1,
                                           .FragmentTable = {{static_cast<uint32_t>(payload.size()), payload.data()}}};
    const Event event = Must(Event::Create());
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{.Event = event.Get(), .Packet = {.TxData = &data}};
    return SecondsOf([&] {
      for (size_t sent = 0; sent < count; ++sent) {
        Must(Result<void>(mnp.Transmit(&mnp, &token)));
        if (sent % kFramesPerTick == 0) network.card.TakeSent();
      }
    });
  });
}

// Lookups that miss, with ARP's cache and its pending addresses at their limits or empty.
double TimeLookingUp(size_t count, bool full_tables) {
  return MedianOf([&] {
    Network network(EFI_ARP_PROTOCOL::kServiceBindingGuid);
    auto& arp = *Must(ProtocolOn<EFI_ARP_PROTOCOL>(network.child));
    uint8_t station[] = {192, 0, 2, 5};
    const EFI_ARP_CONFIG_DATA config{.SwAddressType = 0x0800, .SwAddressLength = 4, .StationAddress = station};
    Must(Result<void>(arp.Configure(&arp, &config)));
    const Event event = Must(Event::Create());
    std::vector<EFI_MAC_ADDRESS> answers(16);
    if (full_tables) {
      for (uint8_t sender = 0; sender < 64; ++sender) {
        std::array<uint8_t, 28> reply = {0, 1, 8, 0, 6, 4, 0, 2, 0x52, 0x55, 0xC0, 0, 3, sender, 198, 51, 100, sender};
        std::ranges::copy(FakeNetworkCard::kMac, reply.begin() + 18);
        std::ranges::copy(station, reply.begin() + 24);
        network.card.Put(EthernetFrame(FakeNetworkCard::kMac, kPeer, kEtherTypeArp, Bytes(reply)));
      }
      network.machine.RunFor(kTick);
      for (uint8_t pending = 0; pending < answers.size(); ++pending) {
        uint8_t silent[] = {192, 0, 2, static_cast<uint8_t>(100 + pending)};
        Ignore(arp.Request(&arp, silent, event.Get(), &answers[pending]));
      }
    }
    uint8_t missing[] = {192, 0, 2, 250};
    EFI_MAC_ADDRESS mac{};
    return SecondsOf([&] {
      for (size_t looked = 0; looked < count; ++looked) Ignore(arp.Request(&arp, missing, nullptr, &mac));
    });
  });
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  Report("100,000 frames to a managed-network child against 10,000",
         TimeReceiving(100'000, false) / TimeReceiving(10'000, false), kLinear);
  Report("frames to a child whose queue is full against one that takes them",
         TimeReceiving(20'000, true) / TimeReceiving(20'000, false), kFullTables);
  Report("frames received on VLAN 10 against untagged ones",
         TimeReceiving(20'000, false, true) / TimeReceiving(20'000, false, false), kVlan);
  Report("frames sent on VLAN 10 against untagged ones", TimeSending(20'000, true) / TimeSending(20'000, false), kVlan);
  Report("ARP lookups with a full cache and all addresses pending against empty ones",
         TimeLookingUp(100'000, true) / TimeLookingUp(100'000, false), kFullTables);
}
