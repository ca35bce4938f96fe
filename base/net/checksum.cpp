// The Internet checksum, summed eight bytes at a time into 64 bits, which no packet of 4 GiB can make wrap.
#include "base/net/checksum.h"

namespace lumvo::inline base {
namespace {

constexpr uint16_t Fold(uint64_t sum) {
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

// A 32-bit half holds two words, and folding their sum later gives the sum of the words.
uint64_t SumWords(Bytes data) {
  uint64_t sum = 0;
  size_t offset = 0;
  for (; offset + sizeof(uint64_t) <= data.size(); offset += sizeof(uint64_t)) {
    const uint64_t word = Load<uint64_t>(data, offset);
    sum += (word & 0xFFFFFFFF) + (word >> 32);
  }
  for (; offset + sizeof(uint16_t) <= data.size(); offset += sizeof(uint16_t)) sum += Load<uint16_t>(data, offset);
  // An odd last byte is the low byte of a word whose other byte is zero, as memory holds it on this machine.
  if (offset < data.size()) sum += data[offset];
  return sum;
}

}  // namespace

uint16_t ChecksumBlock(Bytes data) { return Fold(SumWords(data)); }

uint16_t CombineChecksums(uint16_t first, uint16_t second) { return Fold(uint32_t{first} + second); }

uint16_t ChecksumPacketBuffer(const PacketBuffer& packet) {
  uint64_t sum = 0;
  uint64_t offset = 0;
  for (const PacketBlockView& view : packet.Views()) {
    if (view.size == 0) continue;
    const uint16_t block_sum = ChecksumBlock(view.Data());
    // A block that begins at an odd offset has its words shifted by a byte against the packet's.
    sum += offset % 2 == 0 ? block_sum : std::byteswap(block_sum);
    offset += view.size;
  }
  return Fold(sum);
}

uint16_t SumIpv6PseudoHeader(const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination, uint8_t next_header,
                             uint32_t upper_layer_length) {
  struct [[gnu::packed]] PseudoHeader {
    EFI_IPv6_ADDRESS source, destination;
    uint32_t length;
    uint8_t zero[3];
    uint8_t next_header;
  };
  static_assert(sizeof(PseudoHeader) == 40);
  const PseudoHeader header{source, destination, std::byteswap(upper_layer_length), {}, next_header};
  return ChecksumBlock(BytesOf(header));
}

uint16_t SumIpv4PseudoHeader(uint32_t source, uint32_t destination, uint8_t protocol, uint16_t upper_layer_length) {
  struct [[gnu::packed]] PseudoHeader {
    uint32_t source, destination;
    uint8_t zero;
    uint8_t protocol;
    uint16_t length;
  };
  static_assert(sizeof(PseudoHeader) == 12);
  const PseudoHeader header{std::byteswap(source), std::byteswap(destination), 0, protocol,
                            std::byteswap(upper_layer_length)};
  return ChecksumBlock(BytesOf(header));
}

}  // namespace lumvo::inline base
