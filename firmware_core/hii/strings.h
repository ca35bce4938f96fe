// The string protocol over the database. Fonts are not kept.
#pragma once

#include "uefi/protocol/hii_string.h"

namespace lumvo::firmware_core::hii {

extern const EFI_HII_STRING_PROTOCOL kStringProtocol;

}  // namespace lumvo::firmware_core::hii
