// The configuration routing protocol.
#pragma once

#include "uefi/protocol/hii_config_routing.h"

namespace lumvo::firmware_core::hii {

extern const EFI_HII_CONFIG_ROUTING_PROTOCOL kRoutingProtocol;

}  // namespace lumvo::firmware_core::hii
