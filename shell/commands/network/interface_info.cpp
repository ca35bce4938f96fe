// Reading the interface information through the size question.
#include "shell/commands/network/interface_info.h"

namespace lumvo::shell::commands::network {

// Reads an interface's IPv4 settings by calling GetData twice: with no buffer to learn the size,
// then into a buffer of that size. A size below the fixed structure is refused, because Name and
// Routes read that structure in place from the buffer.
Result<InterfaceInfo> InterfaceInfo::Read(EFI_IP4_CONFIG2_PROTOCOL& settings) {
  size_t size = 0;
  const EFI_STATUS asked = settings.GetData(&settings, Ip4Config2DataTypeInterfaceInfo, &size, nullptr);
  if (asked != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(asked) ? asked : EFI_BAD_BUFFER_SIZE;
  if (size < sizeof(EFI_IP4_CONFIG2_INTERFACE_INFO)) return EFI_BAD_BUFFER_SIZE;
  InterfaceInfo info;
  info.bytes_ = TRY(Buffer::OfSize(size));
  TRY(settings.GetData(&settings, Ip4Config2DataTypeInterfaceInfo, &size, info.bytes_.data()));
  return info;
}

Text InterfaceInfo::Name() const { return BoundedText(Get()->Name); }

std::span<const EFI_IP4_ROUTE_TABLE> InterfaceInfo::Routes() const {
  // A null table gives an empty span, whatever RouteTableSize says.
  if (Get()->RouteTable == nullptr) return {};
  return {Get()->RouteTable, Get()->RouteTableSize};
}

}  // namespace lumvo::shell::commands::network
