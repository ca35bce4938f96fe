// The DNS driver of IPv4, on the resolver that both IP versions share.
#include "firmware_core/network/dns4/dns4.h"

#include "firmware_core/network/dns/engine.h"
#include "firmware_core/network/dns/families.h"

namespace lumvo::firmware_core::network::dns4 {

Result<void> Install(EFI_HANDLE image) {
  return service_binding::InstallLayeredDriver<dns::DnsService<dns::Dns4Family>>(image);
}

}  // namespace lumvo::firmware_core::network::dns4
