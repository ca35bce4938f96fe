// The entry of TlsDriver: the TLS service binding, where there is a random number protocol to seed it.
#include "base/image/image.h"
#include "firmware_core/network/tls/service.h"

namespace lumvo {

EFI_STATUS Main() { return firmware_core::network::tls::InstallTlsService(ImageHandle()).Status(); }

}  // namespace lumvo
