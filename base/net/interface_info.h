// What the shell's network commands and the settings forms read of an interface's settings: a copy of its interface
// information.
#pragma once

#include "base/containers/buffer.h"
#include "base/text/text.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::inline base {

// A copy of the interface information, whose arrays the settings protocol packs behind it in the same buffer. An
// array that does not lie within the copy is read as empty.
template <class Info>
class InterfaceInfoCopy {
 public:
  const Info& operator*() const { return *Get(); }
  const Info* operator->() const { return Get(); }

  Text Name() const { return BoundedText(Get()->Name); }

 protected:
  // The settings protocol must answer the size question with EFI_BUFFER_TOO_SMALL; what else it answers is returned,
  // EFI_NOT_STARTED for an interface that is not running among it.
  template <class Settings, class DataType>
  static Result<Buffer> ReadBytes(Settings& settings, DataType type) {
    size_t size = 0;
    const EFI_STATUS asked = settings.GetData(&settings, type, &size, nullptr);
    if (asked != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(asked) ? asked : EFI_BAD_BUFFER_SIZE;
    if (size < sizeof(Info)) return EFI_BAD_BUFFER_SIZE;
    Buffer bytes = TRY(Buffer::OfSize(size));
    TRY(settings.GetData(&settings, type, &size, bytes.data()));
    return bytes;
  }

  template <class Entry>
  std::span<const Entry> Packed(const Entry* entries, uint32_t count) const {
    const auto start = reinterpret_cast<uintptr_t>(bytes_.data());
    const auto first = reinterpret_cast<uintptr_t>(entries);
    if (entries == nullptr || first < start || first > start + bytes_.size()) return {};
    if (count > (start + bytes_.size() - first) / sizeof(Entry)) return {};
    return {entries, count};
  }

  const Info* Get() const { return reinterpret_cast<const Info*>(bytes_.data()); }

  Buffer bytes_;
};

class Ip4InterfaceInfo : public InterfaceInfoCopy<EFI_IP4_CONFIG2_INTERFACE_INFO> {
 public:
  static Result<Ip4InterfaceInfo> Read(EFI_IP4_CONFIG2_PROTOCOL& settings);

  std::span<const EFI_IP4_ROUTE_TABLE> Routes() const { return Packed(Get()->RouteTable, Get()->RouteTableSize); }
};

class Ip6InterfaceInfo : public InterfaceInfoCopy<EFI_IP6_CONFIG_INTERFACE_INFO> {
 public:
  static Result<Ip6InterfaceInfo> Read(EFI_IP6_CONFIG_PROTOCOL& settings);

  std::span<const EFI_IP6_ADDRESS_INFO> Addresses() const {
    return Packed(Get()->AddressInfo, Get()->AddressInfoCount);
  }
  std::span<const EFI_IP6_ROUTE_TABLE> Routes() const { return Packed(Get()->RouteTable, Get()->RouteCount); }
};

}  // namespace lumvo::inline base
