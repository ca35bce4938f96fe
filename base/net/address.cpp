// The IPv6 address tests and the texts of addresses.
#include "base/net/address.h"

#include "base/print/format.h"
#include "base/print/text_builder.h"

namespace lumvo::inline base {
namespace {

constexpr size_t kIpv6Groups = 8;

constexpr uint16_t GroupOf(const EFI_IPv6_ADDRESS& address, size_t group) {
  return static_cast<uint16_t>(address.Addr[2 * group] << 8 | address.Addr[2 * group + 1]);
}

}  // namespace

bool Ipv6PrefixesMatch(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second, uint32_t length) {
  if (length > kIpv6MaximumPrefix) return false;
  return CommonIp6PrefixLength(first, second) >= length;
}

uint32_t CommonIp6PrefixLength(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  for (size_t index = 0; index < sizeof(first.Addr); ++index) {
    if (const uint8_t difference = first.Addr[index] ^ second.Addr[index]; difference != 0) {
      return static_cast<uint32_t>(index * 8 + std::countl_zero(difference));
    }
  }
  return kIpv6MaximumPrefix;
}

bool IsIpv6AddressZero(const EFI_IPv6_ADDRESS& address) {
  return std::ranges::all_of(address.Addr, [](uint8_t byte) { return byte == 0; });
}

bool IsIpv6AddressLinkLocal(const EFI_IPv6_ADDRESS& address) {
  constexpr EFI_IPv6_ADDRESS kLinkLocalPrefix{{0xFE, 0x80}};
  constexpr uint32_t kLinkLocalPrefixLength = 64;
  return Ipv6PrefixesMatch(address, kLinkLocalPrefix, kLinkLocalPrefixLength);
}

bool IsIpv6UsableUnicast(const EFI_IPv6_ADDRESS& address) {
  constexpr EFI_IPv6_ADDRESS kLoopback{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  return !IsIpv6Multicast(address) && !IsIpv6AddressZero(address) && !BytesEqual(BytesOf(address), BytesOf(kLoopback));
}

Result<TerminatedText> FormatIpv6Text(const EFI_IPv6_ADDRESS& address, std::span<CHAR16> text,
                                      const Ipv6TextStyle& style) {
  // The run to shorten, if one is long enough.
  size_t run_start = kIpv6Groups;
  size_t run_length = 0;
  for (size_t group = 0; group < kIpv6Groups;) {
    size_t end = group;
    while (end < kIpv6Groups && GroupOf(address, end) == 0) ++end;
    if (end - group > run_length && end - group >= style.shortest_zero_run) {
      run_start = group;
      run_length = end - group;
      if (!style.longest_zero_run) break;
    }
    group = end == group ? group + 1 : end;
  }

  CHAR16 buffer[kIpv6TextSize];
  size_t size = 0;
  for (size_t group = 0; group < kIpv6Groups; ++group) {
    if (group == run_start) {
      buffer[size++] = u':';
      if (group == 0) buffer[size++] = u':';
      group += run_length - 1;
      continue;
    }
    const std::span<CHAR16> rest = std::span(buffer).subspan(size);
    size += style.four_digits ? FormatWide(rest, u"%04x", GroupOf(address, group))
                              : FormatWide(rest, u"%x", GroupOf(address, group));
    if (group + 1 < kIpv6Groups) buffer[size++] = u':';
  }
  if (size + 1 > text.size()) return EFI_BUFFER_TOO_SMALL;
  MemoryMove(MutableBytesOf(text), BytesOf(std::span(buffer).first(size)));
  text[size] = 0;
  return TerminatedText(text.data(), size);
}

// Written digit by digit rather than through the formatter: the network layers name each card's settings variable
// with it when they start, and a boot that connects a card would otherwise translate the whole formatter in each.
Result<String> FormatMacText(Bytes mac_address, uint16_t vlan_id) {
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  constexpr size_t kVlanDigits = 4;
  constexpr unsigned kDigitBits = 4;
  String text;
  TRY(text.Resize(2 * mac_address.size() + (vlan_id != 0 ? 1 + kVlanDigits : 0)));
  CHAR16* next = text.begin();
  for (const uint8_t byte : mac_address) {
    *next++ = kDigits[byte >> kDigitBits];
    *next++ = kDigits[byte & 0xF];
  }
  if (vlan_id != 0) {
    *next++ = u'\\';
    for (size_t digit = kVlanDigits; digit-- > 0;) *next++ = kDigits[(vlan_id >> (digit * kDigitBits)) & 0xF];
  }
  return text;
}

}  // namespace lumvo::inline base
