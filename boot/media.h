// What kind of medium a handle stands for.
#pragma once

#include "base/services/protocol.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::boot {

enum class MediaKind { kRemovable, kFixed, kNoBlockDevice };

inline MediaKind MediaKindOf(EFI_HANDLE device) {
  const auto disk = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(device);
  if (!disk) return MediaKind::kNoBlockDevice;
  return (*disk)->Media->RemovableMedia ? MediaKind::kRemovable : MediaKind::kFixed;
}

}  // namespace lumvo::boot
