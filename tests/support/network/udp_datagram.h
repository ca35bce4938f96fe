// A UDP datagram as a peer on the wire sends it, header and checksum over the pseudo header of either IP version, for
// the tests that play the layer under UDP and the protocols above it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "base/memory/byte_writer.h"
#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "base/net/udp_header.h"
#include "tests/support/check.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::tests {

// The datagram whose checksum covers the given sum of its pseudo header.
inline std::vector<uint8_t> MakeUdpDatagramOver(uint16_t pseudo_header_sum, uint16_t source_port,
                                                uint16_t destination_port, const std::vector<uint8_t>& payload) {
  UdpHeader header{.source_port = source_port,
                   .destination_port = destination_port,
                   .length = static_cast<uint16_t>(UdpHeader::kSize + payload.size())};
  header.checksum = header.ComputeChecksum(pseudo_header_sum, ChecksumBlock(payload));
  std::vector<uint8_t> bytes(UdpHeader::kSize);
  ByteWriter writer(bytes);
  EXPECT_OK(header.Write(writer));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// Addresses in host order.
inline std::vector<uint8_t> MakeUdpDatagram(uint32_t source, uint16_t source_port, uint32_t destination,
                                            uint16_t destination_port, const std::vector<uint8_t>& payload) {
  const auto length = static_cast<uint16_t>(UdpHeader::kSize + payload.size());
  return MakeUdpDatagramOver(SumIpv4PseudoHeader(source, destination, kIpProtocolUdp, length), source_port,
                             destination_port, payload);
}

inline std::vector<uint8_t> MakeUdpDatagram(const EFI_IPv6_ADDRESS& source, uint16_t source_port,
                                            const EFI_IPv6_ADDRESS& destination, uint16_t destination_port,
                                            const std::vector<uint8_t>& payload) {
  const auto length = static_cast<uint16_t>(UdpHeader::kSize + payload.size());
  return MakeUdpDatagramOver(SumIpv6PseudoHeader(source, destination, kIpProtocolUdp, length), source_port,
                             destination_port, payload);
}

}  // namespace lumvo::tests
