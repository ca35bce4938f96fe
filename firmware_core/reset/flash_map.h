// The layout of the read-only flash unit, which ends at 4 GiB:
//
//   FlashMap | PEI volume | packed DXE volume | erased | the reset code's section ".vector"
#pragma once

#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::firmware_core::reset {

inline constexpr FixedArea kCodeFlashArea{kVariableFlashArea.End(), kFlashArea.End() - kVariableFlashArea.End()};

struct FlashMap {
  uint32_t pei_volume_size;
  uint32_t packed_dxe_volume_size;
  // Both lie in the PEI volume, once that is in its area.
  EFI_PHYSICAL_ADDRESS reset_entry;
  EFI_PHYSICAL_ADDRESS pei_core_entry;
};
static_assert(sizeof(FlashMap) == 24);

}  // namespace lumvo::firmware_core::reset
