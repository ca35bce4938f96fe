// The code of startup.S, as bytes to copy.
#include "firmware_core/processors/mtrr_copy.h"

namespace lumvo::firmware_core::processors {

extern "C" const uint8_t kStartupCodeStart[], kStartupCodeEnd[];

Bytes StartupCode() { return Bytes(kStartupCodeStart, kStartupCodeEnd); }

}  // namespace lumvo::firmware_core::processors
