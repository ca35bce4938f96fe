// Datagrams from the wire into the IPv6 layer, its headers, fragments and ICMPv6 messages whatever they hold. Each
// record of the input is one datagram: flags, the next header, and the payload's bytes, behind a header that the
// flags address from a neighbour or a group to the layer. Whatever came, the layer still answers an echo request.
#include "base/net/checksum.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/virtio/network.h"
#include "network/ipv6/driver.h"
#include "tests/fuzz/fuzz.h"
#include "tests/hosted/network/ipv6/fake_discovery.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

constexpr EthernetAddress kPeerMac = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr EthernetAddress kAllNodesMac = {0x33, 0x33, 0, 0, 0, 1};
constexpr EFI_IPv6_ADDRESS kPeer{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr EFI_IPv6_ADDRESS kAllNodes{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr uint8_t kIcmp = 58;

// A record's flags: to the all-nodes group (bit 0), the ICMPv6 checksum made right for a message right behind the
// header (bit 1), a second passing afterwards (bit 2), the payload length field left as the bytes say (bit 3).
struct [[gnu::packed]] DatagramRecord {
  uint8_t flags;
  uint8_t next_header;
  uint16_t length;
};

struct Layer {
  Layer() {
    Require(!EFI_ERROR(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()).Status()));
    Require(!EFI_ERROR(network::ipv6::InstallIp6Driver(ImageHandle(), FakeDiscovery::Make).Status()));
    Require(!EFI_ERROR(BootServices().ConnectController(card.Handle(), nullptr, nullptr, true)));
    Require(FakeDiscovery::last != nullptr);
    EFI_MAC_ADDRESS mac{};
    std::ranges::copy(kPeerMac, mac.Addr);
    FakeDiscovery::last->neighbours[FakeDiscovery::Key(kPeer)] = mac;
  }

  Machine machine{{.console = false}};
  FakeNetworkCard card;
};

Frame Datagram(const EFI_IPv6_ADDRESS& destination, uint8_t next_header, Bytes payload, bool exact_length) {
  Frame bytes(Ipv6Header::kSize);
  ByteWriter writer(bytes);
  Ipv6Header{.payload_length = static_cast<uint16_t>(exact_length ? payload.size() : payload.size() + 8),
             .next_header = next_header,
             .hop_limit = 255,
             .source = kPeer,
             .destination = destination}
      .Write(writer);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

void FixIcmpChecksum(const EFI_IPv6_ADDRESS& destination, Frame& datagram) {
  if (datagram.size() < Ipv6Header::kSize + 4) return;
  const MutableBytes message = MutableBytes(datagram).subspan(Ipv6Header::kSize);
  message[2] = message[3] = 0;
  const uint16_t field = ChecksumField(CombineChecksums(
      ChecksumBlock(message), SumIpv6PseudoHeader(kPeer, destination, kIcmp, static_cast<uint32_t>(message.size()))));
  MemoryMove(message.subspan(2, 2), BytesOf(field));
}

}  // namespace

FUZZ(input) {
  static Layer* layer = new Layer();
  ByteReader reader(input);
  while (const auto record = reader.Read<DatagramRecord>()) {
    const auto payload = reader.Take(std::min<size_t>(record->length, reader.Remaining()));
    if (!payload) break;
    const bool to_group = (record->flags & 1) != 0;
    const EFI_IPv6_ADDRESS& destination = to_group ? kAllNodes : kOurLinkLocal;
    Frame datagram = Datagram(destination, record->next_header, *payload, (record->flags & 8) == 0);
    if ((record->flags & 2) != 0 && record->next_header == kIcmp) FixIcmpChecksum(destination, datagram);
    layer->card.Put(EthernetFrame(to_group ? kAllNodesMac : FakeNetworkCard::kMac, kPeerMac, 0x86DD, datagram));
    layer->machine.RunFor((record->flags & 4) != 0 ? Seconds(1) : Milliseconds(10));
  }
  layer->machine.RunFor(Milliseconds(30));
  layer->card.TakeSent();

  const Frame request = {128, 0, 0, 0, 0, 1, 0, 1};
  Frame echo = Datagram(kOurLinkLocal, kIcmp, request, true);
  FixIcmpChecksum(kOurLinkLocal, echo);
  layer->card.Put(EthernetFrame(FakeNetworkCard::kMac, kPeerMac, 0x86DD, echo));
  layer->machine.RunFor(Milliseconds(30));
  const auto sent = layer->card.TakeSent();
  Require(std::ranges::any_of(sent, [](const Frame& frame) {
    return frame.size() >= 14 + Ipv6Header::kSize + 1 && frame[14 + Ipv6Header::kSize] == 129;
  }));
}

}  // namespace lumvo::tests
