// What ping and ifconfig read of an interface's IPv4 settings.
#pragma once

#include "base/containers/vector.h"
#include "base/text/text.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::shell::commands::network {

// A copy of the interface information, whose route table the settings protocol packs behind it.
class InterfaceInfo {
 public:
  // The settings protocol must answer the size question with EFI_BUFFER_TOO_SMALL; what else it answers is returned,
  // EFI_NOT_STARTED for an interface that is not running among it.
  static Result<InterfaceInfo> Read(EFI_IP4_CONFIG2_PROTOCOL& settings);

  const EFI_IP4_CONFIG2_INTERFACE_INFO& operator*() const { return *Get(); }
  const EFI_IP4_CONFIG2_INTERFACE_INFO* operator->() const { return Get(); }

  Text Name() const;
  std::span<const EFI_IP4_ROUTE_TABLE> Routes() const;

 private:
  const EFI_IP4_CONFIG2_INTERFACE_INFO* Get() const {
    return reinterpret_cast<const EFI_IP4_CONFIG2_INTERFACE_INFO*>(bytes_.data());
  }

  Buffer bytes_;
};

}  // namespace lumvo::shell::commands::network
