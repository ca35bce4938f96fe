// IPsec on the IPv4 path. Until the IPsec protocol arrives nothing passes it; from then on every datagram does:
// outbound before its next hop is chosen, inbound once its header has been checked.
#pragma once

#include "base/net/ip_headers.h"
#include "base/net/packet_buffer.h"
#include "uefi/protocol/ipsec.h"

namespace lumvo::network::ipv4 {

struct Ipv4TransmitWrap;
class Ipv4ServiceRecord;

// Watches for the IPsec protocol, for as long as the image lives.
Result<void> WatchForIp4Ipsec();

// Whether the IPsec protocol has arrived; before, nothing passes it.
bool Ip4IpsecArrived();

// While IPsec is on, the service's maximum packet size leaves room for what it adds.
inline constexpr uint32_t kIp4IpsecOverhead = 54;

// Hands a datagram to IPsec, after setting the service's maximum packet size for whether it is on. The header describes
// it as it goes or came, with the payload as the packet; both come back as IPsec left them, the header in host order
// and its options possibly in IPsec's memory, which lasts as long as the packet. A rebuilt packet signals IPsec's
// recycle event when it goes and keeps the old one alive until then; one that a child's transmit wrap tracks gets the
// wrap's release in place of the old packet's, which is disarmed. Inbound, a header that IPsec left all zero (a
// tunnel's) comes back as a zero record, the payload then being the inner datagram. Gives whether the packet was
// rebuilt. IPsec's error is returned; so is EFI_OUT_OF_RESOURCES, the packet then unchanged.
Result<bool> RunIp4Ipsec(Ipv4ServiceRecord& service, Ipv4Header& header, Packet& payload,
                         EFI_IPSEC_TRAFFIC_DIR direction, Ipv4TransmitWrap* wrap);

}  // namespace lumvo::network::ipv4
