// The extension-header walk. Offsets are 64-bit and every header, option and length byte must lie inside the bytes
// before it is read, so that no chain, however it is built, can make the walk read past them or go round for ever.
#include "network/ipv6/extension_headers.h"

#include "base/net/ip_headers.h"

namespace lumvo::network::ipv6 {
namespace {

// Offsets of parameter-problem pointers are counted from the IPv6 header, which is this long.
constexpr uint32_t kHeaderSize = 40;
constexpr uint32_t kNextHeaderField = 6;
constexpr uint32_t kPayloadLengthField = 4;
constexpr uint64_t kOptionsUnit = 8;
constexpr uint64_t kFragmentHeaderSize = 8;
constexpr uint64_t kAuthenticationUnit = 4;
constexpr uint16_t kMoreFragments = 1;
constexpr uint32_t kMaximumDestinationOptions = 2;

constexpr uint8_t kPad1 = 0;
constexpr uint8_t kPadN = 1;
constexpr uint8_t kRouterAlert = 5;
// What the top two bits of an unknown option's type ask.
constexpr uint8_t kSkipOption = 0b00;
constexpr uint8_t kDiscard = 0b01;
constexpr uint8_t kDiscardAndTell = 0b10;
constexpr uint8_t kDiscardAndTellUnicast = 0b11;

class Walk {
 public:
  Walk(Bytes bytes, const Ipv6ChainRules& rules) : bytes_(bytes), rules_(rules) {}

  Ipv6ChainWalk Run(uint8_t first_header);

 private:
  bool Received() const { return rules_.use == Ipv6ChainUse::kReceived || rules_.use == Ipv6ChainUse::kReassembled; }
  bool Fits(uint64_t offset, uint64_t length) const { return offset + length <= bytes_.size(); }
  uint8_t At(uint64_t offset) const { return bytes_[static_cast<size_t>(offset)]; }

  // Drops the datagram, telling its sender only where the rule says so.
  Ipv6ChainWalk Drop() { return {}; }
  Ipv6ChainWalk Problem(uint8_t code, uint64_t pointer, bool even_to_multicast) {
    Ipv6ChainWalk walk;
    if (Received() && (even_to_multicast || !rules_.multicast_destination)) {
      walk.problem = Ipv6ParameterProblem{code, static_cast<uint32_t>(pointer)};
    }
    return walk;
  }
  Ipv6ChainWalk Done(uint8_t last, uint64_t length) {
    chain_.last_header = last;
    chain_.length = static_cast<uint32_t>(length);
    return {chain_, std::nullopt};
  }

  // The options of a hop-by-hop or destination-options header at offset, whose whole length is given.
  std::optional<Ipv6ChainWalk> CheckOptions(uint64_t offset, uint64_t length);

  Bytes bytes_;
  const Ipv6ChainRules& rules_;
  Ipv6HeaderChain chain_;
};

std::optional<Ipv6ChainWalk> Walk::CheckOptions(uint64_t offset, uint64_t length) {
  const uint64_t end = offset + length;
  for (uint64_t option = offset + 2; option < end;) {
    const uint8_t type = At(option);
    if (type == kPad1) {
      ++option;
      continue;
    }
    if (option + 2 > end) return Drop();
    const uint64_t size = uint64_t{At(option + 1)} + 2;
    if (option + size > end) return Drop();
    if (type == kRouterAlert) chain_.has_router_alert = true;
    if (type != kPadN && type != kRouterAlert) {
      switch (type >> 6) {
        case kSkipOption: break;
        case kDiscard: return Drop();
        case kDiscardAndTell: return Problem(Ipv6ParameterProblem::kUnrecognizedOption, kHeaderSize + option, true);
        case kDiscardAndTellUnicast:
          return Problem(Ipv6ParameterProblem::kUnrecognizedOption, kHeaderSize + option, false);
      }
    }
    option += size;
  }
  return std::nullopt;
}

Ipv6ChainWalk Walk::Run(uint8_t first_header) {
  uint8_t header = first_header;
  uint64_t offset = 0;
  // The next-header byte that named the current header, counted from the IPv6 header.
  uint64_t naming_byte = kNextHeaderField;
  uint32_t destination_options = 0;
  bool seen_authentication = false;
  for (;;) {
    if (rules_.use == Ipv6ChainUse::kSent && offset == bytes_.size()) return Done(header, offset);
    if (IsIp6ProtocolAccepted(header, rules_)) return Done(header, offset);
    uint64_t length = 0;
    switch (header) {
      case kIpProtocolHopByHopOptions:
      case kIpProtocolDestinationOptions: {
        // Misplaced: the pointer names the next-header byte that led here, which lies inside the datagram even
        // when the header it names does not.
        if (header == kIpProtocolHopByHopOptions && offset != 0) {
          return Problem(Ipv6ParameterProblem::kUnrecognizedNextHeader, naming_byte, false);
        }
        if (header == kIpProtocolDestinationOptions && ++destination_options > kMaximumDestinationOptions) {
          return Drop();
        }
        if (!Fits(offset, 2)) return Drop();
        length = (uint64_t{At(offset + 1)} + 1) * kOptionsUnit;
        if (!Fits(offset, length)) return Drop();
        if (Received()) {
          if (auto dropped = CheckOptions(offset, length)) return *dropped;
        }
        // Destination options in front of a routing header go in every fragment; others are the fragments' own.
        if (header == kIpProtocolHopByHopOptions || At(offset) == kIpProtocolRouting) {
          chain_.unfragmentable_length = static_cast<uint32_t>(offset + length);
        }
        break;
      }
      case kIpProtocolRouting: {
        constexpr uint64_t kSegmentsLeft = 3;
        if (!Fits(offset, 4)) return Drop();
        if (At(offset + kSegmentsLeft) != 0) {
          return Problem(Ipv6ParameterProblem::kErroneousField, kHeaderSize + offset + 2, false);
        }
        length = (uint64_t{At(offset + 1)} + 1) * kOptionsUnit;
        if (!Fits(offset, length)) return Drop();
        chain_.unfragmentable_length = static_cast<uint32_t>(offset + length);
        break;
      }
      case kIpProtocolFragment: {
        if (chain_.fragmented || rules_.use == Ipv6ChainUse::kReassembled) return Drop();
        if (!Fits(offset, kFragmentHeaderSize)) return Drop();
        const uint16_t field = static_cast<uint16_t>(At(offset + 2) << 8 | At(offset + 3));
        chain_.fragmented = true;
        chain_.fragment_offset = static_cast<uint32_t>(offset);
        chain_.former_header_offset = naming_byte == kNextHeaderField
                                          ? kNextHeaderInIpv6Header
                                          : static_cast<uint32_t>(naming_byte - kHeaderSize);
        length = kFragmentHeaderSize;
        if (rules_.use == Ipv6ChainUse::kReceived) {
          const uint64_t data = bytes_.size() - (offset + kFragmentHeaderSize);
          if ((field & kMoreFragments) != 0 && data % kOptionsUnit != 0) {
            return Problem(Ipv6ParameterProblem::kErroneousField, kPayloadLengthField, false);
          }
          // Behind it lie the fragment's data, which only the whole datagram shows as headers.
          return Done(At(offset), offset + length);
        }
        break;
      }
      case kIpProtocolAuthentication: {
        if (seen_authentication) return Drop();
        seen_authentication = true;
        if (!Fits(offset, 2)) return Drop();
        length = (uint64_t{At(offset + 1)} + 2) * kAuthenticationUnit;
        if (!Fits(offset, length)) return Drop();
        break;
      }
      case kIpProtocolNoNextHeader: chain_.last_header = header; return Drop();
      default:
        // Whatever a quoted datagram leads to is its protocol; a caller's headers end only where they end.
        if (rules_.use == Ipv6ChainUse::kQuoted) return Done(header, offset);
        if (rules_.use == Ipv6ChainUse::kSent) return Drop();
        return Problem(Ipv6ParameterProblem::kUnrecognizedNextHeader, naming_byte, false);
    }
    naming_byte = kHeaderSize + offset;
    header = At(offset);
    offset += length;
    if (offset > bytes_.size()) return Drop();
  }
}

}  // namespace

bool IsIp6ProtocolAccepted(uint8_t protocol, const Ipv6ChainRules& rules) {
  switch (protocol) {
    case kIpProtocolTcp:
    case kIpProtocolUdp:
    case kIpProtocolEncapsulatingSecurity:
    case kIpProtocolIcmpv6: return true;
    default: return rules.accepted != nullptr && rules.accepted(rules.context, protocol);
  }
}

Ipv6ChainWalk ValidateIp6ExtHeaders(uint8_t first_header, Bytes bytes, const Ipv6ChainRules& rules) {
  return Walk(bytes, rules).Run(first_header);
}

}  // namespace lumvo::network::ipv6
