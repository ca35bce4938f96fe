// Neighbor discovery and MLD messages from the wire into the layer's own discovery, under the automatic policy so
// that advertisements count. Each record of the input is one ICMPv6 message, its checksum made right, behind a header
// whose addresses and hop limit the record's flags choose. Whatever came, a neighbor that says who it is gets its
// echo answered.
#include "base/net/checksum.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/virtio/network.h"
#include "network/ipv6/driver.h"
#include "network/ipv6/ipsec.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::tests {
namespace {

constexpr EthernetAddress kPeerMac = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr EthernetAddress kAllNodesMac = {0x33, 0x33, 0, 0, 0, 1};
constexpr EFI_IPv6_ADDRESS kPeer{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr EFI_IPv6_ADDRESS kGlobalPeer{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr EFI_IPv6_ADDRESS kUnspecified{};
constexpr EFI_IPv6_ADDRESS kAllNodes{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_IPv6_ADDRESS kOurLinkLocal{
    {0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0x00, 0xFF, 0xFE, 0x12, 0x34, 0x56}};
constexpr uint8_t kIcmp = 58;

// A record's flags: to the all-nodes group (bit 0), hop limit 1 as MLD has it (bit 1), from the unspecified address
// (bit 2) or a global one (bit 3), a second passing afterwards (bit 4).
struct [[gnu::packed]] MessageRecord {
  uint8_t flags;
  uint16_t length;
};

struct Layer {
  Layer() {
    Require(!EFI_ERROR(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()).Status()));
    Require(!EFI_ERROR(network::ipv6::WatchForIp6Ipsec().Status()));
    Require(!EFI_ERROR(network::ipv6::InstallIp6Driver(ImageHandle()).Status()));
    Require(!EFI_ERROR(BootServices().ConnectController(card.Handle(), nullptr, nullptr, true)));
    machine.RunFor(Seconds(3));
    const auto nic = HandlesWith(EFI_IP6_CONFIG_PROTOCOL::kGuid);
    Require(nic.has_value() && nic->size() == 1);
    auto* config = static_cast<EFI_IP6_CONFIG_PROTOCOL*>(*ProtocolOn((*nic)[0], EFI_IP6_CONFIG_PROTOCOL::kGuid));
    const EFI_IP6_CONFIG_POLICY automatic = Ip6ConfigPolicyAutomatic;
    Require(!EFI_ERROR(config->SetData(config, Ip6ConfigDataTypePolicy, sizeof(automatic), &automatic)));
  }

  Machine machine{{.console = false}};
  FakeNetworkCard card;
};

Frame Datagram(const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination, uint8_t hop_limit, Bytes message) {
  Frame bytes(Ipv6Header::kSize);
  ByteWriter writer(bytes);
  Ipv6Header{.payload_length = static_cast<uint16_t>(message.size()),
             .next_header = kIcmp,
             .hop_limit = hop_limit,
             .source = source,
             .destination = destination}
      .Write(writer);
  bytes.insert(bytes.end(), message.begin(), message.end());
  if (message.size() >= 4) {
    const MutableBytes icmp = MutableBytes(bytes).subspan(Ipv6Header::kSize);
    icmp[2] = icmp[3] = 0;
    const uint16_t field = ChecksumField(CombineChecksums(
        ChecksumBlock(icmp), SumIpv6PseudoHeader(source, destination, kIcmp, static_cast<uint32_t>(icmp.size()))));
    MemoryMove(icmp.subspan(2, 2), BytesOf(field));
  }
  return bytes;
}

}  // namespace

FUZZ(input) {
  static Layer* layer = new Layer();
  ByteReader reader(input);
  while (const auto record = reader.Read<MessageRecord>()) {
    const auto message = reader.Take(std::min<size_t>(record->length, reader.Remaining()));
    if (!message) break;
    const bool to_group = (record->flags & 1) != 0;
    const EFI_IPv6_ADDRESS& source = (record->flags & 4) != 0   ? kUnspecified
                                     : (record->flags & 8) != 0 ? kGlobalPeer
                                                                : kPeer;
    const Frame datagram =
        Datagram(source, to_group ? kAllNodes : kOurLinkLocal, (record->flags & 2) != 0 ? 1 : 255, *message);
    layer->card.Put(EthernetFrame(to_group ? kAllNodesMac : FakeNetworkCard::kMac, kPeerMac, 0x86DD, datagram));
    layer->machine.RunFor((record->flags & 16) != 0 ? Seconds(1) : Milliseconds(10));
  }
  layer->machine.RunFor(Milliseconds(30));
  layer->card.TakeSent();

  // The peer says who it is, then asks for an echo.
  Frame solicitation = {135, 0, 0, 0, 0, 0, 0, 0};
  solicitation.insert(solicitation.end(), std::begin(kOurLinkLocal.Addr), std::end(kOurLinkLocal.Addr));
  solicitation.insert(solicitation.end(), {1, 1});
  solicitation.insert(solicitation.end(), kPeerMac.begin(), kPeerMac.end());
  layer->card.Put(
      EthernetFrame(FakeNetworkCard::kMac, kPeerMac, 0x86DD, Datagram(kPeer, kOurLinkLocal, 255, solicitation)));
  const Frame request = {128, 0, 0, 0, 0, 1, 0, 1};
  layer->card.Put(EthernetFrame(FakeNetworkCard::kMac, kPeerMac, 0x86DD, Datagram(kPeer, kOurLinkLocal, 64, request)));
  layer->machine.RunFor(Milliseconds(30));
  const auto sent = layer->card.TakeSent();
  // A path said to be narrow puts an atomic fragment header in front of the reply.
  constexpr size_t kNextHeader = 14 + 6, kUpper = 14 + Ipv6Header::kSize, kFragmentHeader = 8, kFragment = 44;
  Require(std::ranges::any_of(sent, [](const Frame& frame) {
    if (frame.size() <= kUpper) return false;
    const size_t upper = frame[kNextHeader] == kFragment ? kUpper + kFragmentHeader : kUpper;
    return frame.size() > upper && frame[upper] == 129;
  }));
}

}  // namespace lumvo::tests
