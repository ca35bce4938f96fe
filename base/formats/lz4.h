// Unpacks data that the build has packed in the LZ4 block format.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::inline base {

// The definition of a GUID-defined section whose data is a packed stream of sections.
inline constexpr EFI_GUID kLz4SectionGuid = "3C9A61D7-52E8-4B1F-A70D-84F6C2B95E13"_guid;

// Packed data is its unpacked size as 32 bits, then one block.
struct Lz4Data {
  // Both fail with EFI_VOLUME_CORRUPTED.
  static Result<Lz4Data> Parse(Bytes packed);

  // Fills the first `size` bytes of the output, and touches no others.
  Result<MutableBytes> UnpackTo(MutableBytes output) const;

  uint32_t size;
  Bytes block;
};

}  // namespace lumvo::inline base
