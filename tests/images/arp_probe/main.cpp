// Asks the user network's gateway for its hardware address through Simple Network alone, and prints the reply.
#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo {
namespace {

constexpr uint16_t kArp = 0x0806, kIpv4 = 0x0800, kEthernet = 1, kRequest = 1, kReply = 2;
constexpr uint8_t kStation[4] = {10, 0, 2, 15}, kGateway[4] = {10, 0, 2, 2};
constexpr size_t kHeaderSize = 14, kMacSize = 6, kShortestFrame = 60;
constexpr uint64_t kPatience = 3;  // Seconds.

void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// A request from our station address for the gateway's; the Ethernet header is left for Simple Network to build.
void BuildRequest(const EFI_SIMPLE_NETWORK_MODE& mode, std::span<uint8_t, kShortestFrame> frame) {
  uint8_t* arp = &frame[kHeaderSize];
  Put16(arp, kEthernet);
  Put16(arp + 2, kIpv4);
  arp[4] = kMacSize;
  arp[5] = sizeof(kStation);
  Put16(arp + 6, kRequest);
  std::copy_n(mode.CurrentAddress.Addr, kMacSize, arp + 8);
  std::copy_n(kStation, 4, arp + 14);
  std::copy_n(kGateway, 4, arp + 24);
}

bool IsReply(Bytes frame, uint16_t protocol) {
  if (protocol != kArp || frame.size() < kHeaderSize + 28) return false;
  const Bytes arp = frame.subspan(kHeaderSize);
  return arp[6] == 0 && arp[7] == kReply && std::equal(kGateway, kGateway + 4, &arp[14]);
}

Result<void> Ask(EFI_SIMPLE_NETWORK_PROTOCOL& snp) {
  if (snp.Mode->State == EfiSimpleNetworkStopped) TRY(snp.Start(&snp));
  if (snp.Mode->State == EfiSimpleNetworkStarted) TRY(snp.Initialize(&snp, 0, 0));
  TRY(snp.ReceiveFilters(&snp, EFI_SIMPLE_NETWORK_RECEIVE_UNICAST | EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST, 0, false, 0,
                         nullptr));
  uint8_t request[kShortestFrame] = {};
  BuildRequest(*snp.Mode, request);
  const uint16_t protocol = kArp;
  TRY(snp.Transmit(&snp, kHeaderSize, sizeof(request), request, nullptr, &snp.Mode->BroadcastAddress, &protocol));
  const Event deadline = TRY(Event::CreateTimer(TimerRelative, Seconds(kPatience)));
  bool recycled = false;
  while (!deadline.Check()) {
    void* sent = nullptr;
    TRY(snp.GetStatus(&snp, nullptr, &sent));
    recycled = recycled || sent == request;
    uint8_t frame[1514];
    size_t size = sizeof(frame);
    uint16_t type = 0;
    EFI_MAC_ADDRESS source{};
    const EFI_STATUS status = snp.Receive(&snp, nullptr, &size, frame, &source, nullptr, &type);
    if (status == EFI_NOT_READY) {
      TRY(BootServices().Stall(1000));
      continue;
    }
    TRY(status);
    if (!IsReply(Bytes(frame).first(size), type)) continue;
    const uint8_t* mac = source.Addr;
    PrintToConsole(u"Reply from 10.0.2.2 at %02x:%02x:%02x:%02x:%02x:%02x, request given back: %s\r\n", mac[0], mac[1],
                   mac[2], mac[3], mac[4], mac[5], recycled ? u"yes" : u"no");
    return {};
  }
  return EFI_TIMEOUT;
}

}  // namespace

EFI_STATUS Main() {
  const auto handles = HandlesWith(EFI_SIMPLE_NETWORK_PROTOCOL::kGuid);
  if (!handles || handles->empty()) {
    PrintToConsole(u"No network interface\r\n");
    return EFI_NOT_FOUND;
  }
  const auto snp = ProtocolOn<EFI_SIMPLE_NETWORK_PROTOCOL>((*handles)[0]);
  const Result<void> outcome = snp ? Ask(**snp) : Result<void>(snp.Status());
  if (!outcome) PrintToConsole(u"No reply: %r\r\n", outcome.Status());
  return outcome.Status();
}

}  // namespace lumvo
