// Reading the interface information through the size question.
#include "base/net/interface_info.h"

namespace lumvo::inline base {

Result<Ip4InterfaceInfo> Ip4InterfaceInfo::Read(EFI_IP4_CONFIG2_PROTOCOL& settings) {
  Ip4InterfaceInfo info;
  info.bytes_ = TRY(ReadBytes(settings, Ip4Config2DataTypeInterfaceInfo));
  return info;
}

Result<Ip6InterfaceInfo> Ip6InterfaceInfo::Read(EFI_IP6_CONFIG_PROTOCOL& settings) {
  Ip6InterfaceInfo info;
  info.bytes_ = TRY(ReadBytes(settings, Ip6ConfigDataTypeInterfaceInfo));
  return info;
}

}  // namespace lumvo::inline base
