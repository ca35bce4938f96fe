// The DNS driver of IPv6, on the resolver that both IP versions share.
#include "firmware_core/network/dns6/dns6.h"

#include "firmware_core/network/dns/engine.h"
#include "firmware_core/network/dns/families.h"

namespace lumvo::firmware_core::network::dns6 {

Result<void> Install(EFI_HANDLE image) {
  return service_binding::InstallLayeredDriver<dns::DnsService<dns::Dns6Family>>(image);
}

}  // namespace lumvo::firmware_core::network::dns6
