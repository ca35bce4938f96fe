// The entry of IscsiInitiator: the initiator name, the drivers over IPv4 and IPv6, and the default attempts.
#include "base/image/image.h"
#include "network/iscsi/driver.h"

namespace lumvo {

EFI_STATUS Main() { return network::iscsi::InstallIscsiInitiator(ImageHandle(), nullptr).Status(); }

}  // namespace lumvo
