// The IPv6 layer's costs that must not grow with what it holds: ten times as many frames with three extension headers
// to a UDP child against as many, and reassembly and route lookups with their tables at their limits against empty
// ones.
#include "base/services/protocol.h"
#include "bench/report.h"
#include "firmware_core/devices/virtio/network.h"
#include "network/ipv6/driver.h"
#include "network/ipv6/ipsec.h"
#include "network/ipv6/reassembly.h"
#include "network/ipv6/receive_info.h"
#include "network/ipv6/route_table.h"
#include "tests/hosted/network/ipv6/fake_discovery.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::bench {
namespace {

using network::ipv6::Ipv6FragmentInfo;
using network::ipv6::Ipv6ReassemblyTable;
using network::ipv6::Ipv6RouteTable;

// Measures three costs of the IPv6 layer as ratios, so that the speed of the host cancels out.
// Link sends ready-made frames through a whole machine with a fake card, while ReassemblyTime and
// LookupTime call their tables directly. Filling the tables and connecting the drivers happen
// before the clock starts. Main hands each ratio to Report with the most that it may be.
constexpr uint32_t kFragmentSize = 1232;
constexpr EFI_IPv6_ADDRESS kPeer{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr uint8_t kUdp = 17;
constexpr EthernetAddress kPeerMac = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
// About ten thousand, in whole batches of the card's buffers.
constexpr uint32_t kFewFrames = 10240;

// The index runs from 0 to 2, so the fragments start at 0, 1232 and 2464, all multiples of eight
// as IPv6 demands, and only the last has more cleared. Only the first brings a frame along.
std::optional<Packet> AddFragment(Ipv6ReassemblyTable& table, uint32_t identification, uint32_t index) {
  static const uint8_t front[40] = {0x60, 0, 0, 0, 0, 0, 44};
  Packet data = tests::Must(AllocatePacketBuffer(kFragmentSize));
  tests::Must(ReservePacketSpace(*data, kFragmentSize, PacketEnd::kTail));
  const Ipv6FragmentInfo info{.identification = identification,
                              .start = index * kFragmentSize,
                              .more = index != 2,
                              .next_header = kUdp,
                              .front = front,
                              .former_header_position = 6};
  Packet frame;
  if (index == 0) frame = tests::Must(AllocatePacketBuffer(1));
  return table.AddFragment(info, std::move(data), std::move(frame));
}

// Whole datagrams in three fragments each, behind as many incomplete ones as are waiting.
double ReassemblyTime(uint32_t waiting) {
  Ipv6ReassemblyTable table;
  // These identifications start at 600000, clear of the measured 0 to 19999, and each gets only
  // its middle fragment, so none can complete while the others are timed.
  for (uint32_t index = 0; index < waiting; ++index) AddFragment(table, 600000 + index, 1);
  return SecondsOf([&] {
    for (uint32_t identification = 0; identification < 20000; ++identification) {
      // The first fragment comes last, so a datagram is whole only on its third call, and the
      // measured ones need just one place in the table at a time.
      for (uint32_t index : {2u, 1u, 0u}) AddFragment(table, identification, index);
    }
  });
}

EFI_IPv6_ADDRESS Flow(uint32_t flow) {
  // The cache's bucket comes from the first four bytes.
  return {
      {0x20, 0x01, static_cast<uint8_t>(flow >> 8), static_cast<uint8_t>(flow), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
}

// Lookups of a flow already cached, with one flow or with every bucket of the cache full.
double LookupTime(bool full) {
  Ipv6RouteTable table;
  tests::Must(table.CreateIp6Route({}, 0, &kPeer, 0, false));
  const EFI_IPv6_ADDRESS source = kPeer;
  uint32_t cached = 0;
  for (uint32_t flow = 0; full && cached < Ipv6RouteTable::kCacheBuckets * Ipv6RouteTable::kCacheBucketLimit; ++flow) {
    // A flow whose bucket is full is passed over, since one more entry could push out an earlier
    // one, flow 0 among them, and the count would no longer show how full the cache is.
    if (table.CacheCount(Ipv6RouteTable::CacheBucketOf(Flow(flow), source)) >= Ipv6RouteTable::kCacheBucketLimit) {
      continue;
    }
    Ignore(table.LookUpNextHop(Flow(flow), source));
    ++cached;
  }
  // Puts flow 0 in the cache when the loop was skipped, so that the timed lookups find it there in
  // both cases.
  Ignore(table.LookUpNextHop(Flow(0), source));
  return SecondsOf([&] {
    for (uint32_t round = 0; round < 2000000; ++round) Ignore(table.LookUpNextHop(Flow(0), source));
  });
}

// Frames with hop-by-hop, destination options and a routing header in front of a UDP datagram, to a child that takes
// them and recycles each at once.
class Link {
 public:
  static void Check(EFI_STATUS status) {
    if (EFI_ERROR(status)) __builtin_trap();
  }

  // The drivers go in before the card is connected, so that the recursive connect can build the
  // stack up to the service binding looked up next. The event carries this as its context, so a
  // Link must stay where it was built.
  Link() {
    tests::Must(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()));
    tests::Must(network::ipv6::WatchForIp6Ipsec());
    tests::Must(network::ipv6::InstallIp6Driver(ImageHandle(), tests::FakeDiscovery::Make));
    Check(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    const EFI_HANDLE nic = tests::Must(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid))[0];
    auto* binding =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(tests::Must(ProtocolOn(nic, EFI_IP6_PROTOCOL::kServiceBindingGuid)));
    EFI_HANDLE child = nullptr;
    Check(binding->CreateChild(binding, &child));
    ip_ = tests::Must(ProtocolOn<EFI_IP6_PROTOCOL>(child));
    const EFI_IP6_CONFIG_DATA configuration{.DefaultProtocol = kUdp, .StationAddress = tests::kOurLinkLocal};
    Check(ip_->Configure(ip_, &configuration));
    Check(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Received, this, &token_.Event));
    Check(ip_->Receive(ip_, &token_));

    // Three headers of 8 bytes, each naming the next: 60 for destination options, 43 for routing,
    // then UDP. The pairs 1, 4 open a PadN option that fills its header. With the 16 bytes of UDP
    // the payload length is 40.
    const tests::Frame headers = {60, 0, 1, 4, 0, 0, 0, 0, 43, 0, 1, 4, 0, 0, 0, 0, kUdp, 0, 0, 0, 0, 0, 0, 0};
    const tests::Frame udp = {0x12, 0x34, 0x00, 0x35, 0, 16, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    tests::Frame datagram(Ipv6Header::kSize);
    ByteWriter writer(datagram);
    Ipv6Header{.payload_length = static_cast<uint16_t>(headers.size() + udp.size()),
               .next_header = 0,
               .hop_limit = 64,
               .source = kPeer,
               .destination = tests::kOurLinkLocal}
        .Write(writer);
    datagram.insert(datagram.end(), headers.begin(), headers.end());
    datagram.insert(datagram.end(), udp.begin(), udp.end());
    frame_ = tests::EthernetFrame(tests::FakeNetworkCard::kMac, kPeerMac, kEtherTypeIpv6, datagram);
  }

  // The time the frames take, in batches that the card's buffers hold.
  double TimeOf(uint32_t frames) {
    received_ = 0;
    return SecondsOf([&] {
      for (uint32_t sent = 0; sent < frames; sent += kBatch) {
        for (uint32_t index = 0; index < kBatch; ++index) card_.Put(frame_);
        machine_.RunFor(Milliseconds(10));
      }
    });
  }
  uint32_t ReceivedCount() const { return received_; }

 private:
  static constexpr uint32_t kBatch = 32;

  // Resets the token before posting it again, so that an old packet is not counted twice. The
  // signal gives the buffer back to the driver, so RxData must not be read after it.
  static void Received(EFI_EVENT /*event*/, void* context) {
    auto& link = *static_cast<Link*>(context);
    if (link.token_.Status == EFI_SUCCESS && link.token_.Packet.RxData != nullptr) {
      ++link.received_;
      Ignore(BootServices().SignalEvent(link.token_.Packet.RxData->RecycleSignal));
    }
    link.token_.Packet.RxData = nullptr;
    link.token_.Status = EFI_NOT_READY;
    Ignore(link.ip_->Receive(link.ip_, &link.token_));
  }

  // Declared before the card, so that it is built first and destroyed last.
  tests::Machine machine_{{.console = false}};
  tests::FakeNetworkCard card_;
  EFI_IP6_PROTOCOL* ip_ = nullptr;
  EFI_IP6_COMPLETION_TOKEN token_{};
  tests::Frame frame_;
  uint32_t received_ = 0;
};

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  {
    Link link;
    const double few = link.TimeOf(kFewFrames);
    const uint32_t few_received = link.ReceivedCount();
    const double many = link.TimeOf(kFewFrames * 10);
    std::printf("  (%u of %u frames in %.2f s, %u of %u in %.2f s)\n", few_received, kFewFrames, few,
                link.ReceivedCount(), kFewFrames * 10, many);
    // Linear cost gives a ratio of about 10, and 12 leaves room for noise; quadratic cost would
    // give about 100.
    Report("100,000 frames with three extension headers to a UDP child against 10,000", many / few, 12);
  }
  const lumvo::tests::Machine machine;
  // One below the limit, so that the measured datagram still has a place of its own.
  Report("reassembly with 63 datagrams waiting against none",
         MedianOf([] { return ReassemblyTime(Ipv6ReassemblyTable::kMaximumDatagrams - 1); }) /
             MedianOf([] { return ReassemblyTime(0); }),
         2);
  Report("lookups of a cached flow with every cache bucket full against an empty cache",
         MedianOf([] { return LookupTime(true); }) / MedianOf([] { return LookupTime(false); }), 2);
}
