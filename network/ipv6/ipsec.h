// IPsec on the IPv6 path. Until the IPsec protocol arrives nothing passes it; from then on every datagram between
// unicast addresses does: outbound before its next hop is chosen, inbound once its headers have been walked.
#pragma once

#include "base/containers/vector.h"
#include "base/net/ip_headers.h"
#include "base/net/packet_buffer.h"
#include "uefi/protocol/ipsec.h"

namespace lumvo::network::ipv6 {

class Ipv6ServiceRecord;

// Watches for the IPsec protocol, for as long as the image lives.
Result<void> WatchForIp6Ipsec();

bool Ip6IpsecArrived();

// While IPsec is on, the service's maximum packet size leaves room for what it adds.
inline constexpr uint32_t kIp6IpsecOverhead = 54;

// Hands a datagram to IPsec, after setting the service's maximum packet size for whether it is on: its header (with
// the extension headers and the protocol that the last of them names) and its payload. All come back as IPsec left
// them. A rebuilt payload signals IPsec's recycle event when it goes and keeps the old one alive until then, so that
// whatever waits for the old one's release still gets it last; it has head room for the header and extension headers.
// Inbound, a header that IPsec left all zero (a tunnel's) means the payload is the inner datagram. Gives whether the
// payload was rebuilt; IPsec's error is returned, and so is EFI_OUT_OF_RESOURCES, the payload then unchanged.
Result<bool> RunIp6Ipsec(Ipv6ServiceRecord& service, Ipv6Header& header, uint8_t& last_header,
                         Vector<uint8_t>& extension_headers, Packet& payload, EFI_IPSEC_TRAFFIC_DIR direction);

}  // namespace lumvo::network::ipv6
