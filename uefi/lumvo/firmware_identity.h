// The firmware's revision, which the system table, SMBIOS and the TPM's first measurement all give.
#pragma once

#include <cstdint>

inline constexpr uint32_t kFirmwareRevision = 1 << 16;  // major in the upper half, minor in the lower
