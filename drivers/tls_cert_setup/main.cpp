// The entry of TlsCertSetup: the host's authorities and cipher list for https, taken at every start.
#include "base/image/image.h"
#include "drivers/tls_cert_setup/host_items.h"
#include "pcd/platform_io.h"

namespace lumvo {

EFI_STATUS Main() {
  drivers::tls_cert_setup::ImportHostSettings(pcd::InitFwCfgAccess());
  return EFI_SUCCESS;
}

}  // namespace lumvo
