// The Ethernet header, its tag and the ARP packet behind it: what they accept is written back to the same bytes.
#include "base/net/link_headers.h"

#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  ByteReader reader(input);
  const auto header = EthernetHeader::Parse(reader);
  if (!header) return;
  Require(reader.Position() == header->HeaderLength());
  uint8_t written[EthernetHeader::kTaggedSize + ArpPacket::kSize];
  ByteWriter writer(written);
  Require(header->Write(writer).has_value());

  const size_t arp_start = reader.Position();
  if (const auto arp = ArpPacket::Parse(reader)) {
    Require(reader.Position() == arp_start + ArpPacket::kSize);
    Require(arp->Write(writer).has_value());
  } else {
    Require(reader.Position() == arp_start);
  }
  const auto bytes = writer.Finish();
  Require(bytes && BytesEqual(*bytes, input.first(reader.Position())));
}

}  // namespace lumvo::tests
