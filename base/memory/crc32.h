// The CRC-32 of table headers, partition tables and saved files.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::inline base {

// To go on over more bytes, pass the CRC of those before them.
uint32_t Crc32(Bytes bytes, uint32_t so_far = 0);

}  // namespace lumvo::inline base
