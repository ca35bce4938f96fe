// The checksum in the header of the system table and of the services tables.
#pragma once

#include "base/memory/crc32.h"

namespace lumvo::inline base {

// After any change to the table that begins with this header.
inline void UpdateTableCrc(EFI_TABLE_HEADER& header) {
  header.CRC32 = 0;
  header.CRC32 = Crc32(BytesAt(&header, header.HeaderSize));
}

}  // namespace lumvo::inline base
