// The guest-physical areas that the reset code lays out and that the PEI phase reserves.
#pragma once

#include "uefi/types.h"

struct FixedArea {
  EFI_PHYSICAL_ADDRESS base;
  uint64_t size;

  constexpr EFI_PHYSICAL_ADDRESS End() const { return base + size; }
};

inline constexpr FixedArea kResetPageTablesArea{0x800000, 0x6000};
inline constexpr FixedArea kResumeSaveStoreArea{0x806000, 0x1000};  // Outlives a reset, for S3 resume.
inline constexpr FixedArea kResetScratchArea{0x807000, 0x1000};
inline constexpr FixedArea kResetGhcbPageTableArea{0x808000, 0x1000};
inline constexpr FixedArea kResetGhcbArea{0x809000, 0x2000};  // In an SEV-ES guest.
inline constexpr FixedArea kTdxHostHobArea = kResetGhcbArea;  // In a TDX guest.
inline constexpr FixedArea kGuestSecurityArea{0x80B000, 0x1000};
inline constexpr FixedArea kGuestWorkArea{0x80C000, 0x1000};  // In an SEV-ES or TDX guest.
inline constexpr FixedArea kSnpSecretsArea{0x80D000, 0x1000};
inline constexpr FixedArea kSnpCpuidArea{0x80E000, 0x1000};
inline constexpr FixedArea kTemporaryRamArea{0x810000, 0x10000};  // Half heap, half stack.
inline constexpr FixedArea kPeiVolumeArea{0x820000, 0xE0000};
inline constexpr FixedArea kDxeVolumeArea{0x900000, 0xD00000};

// Both flash units, which QEMU maps one below the other to end at 4 GiB: the variables' unit, then the code's. Both
// together stay within the 8 MiB that QEMU allows.
inline constexpr FixedArea kFlashArea{0xFFC00000, 0x400000};
inline constexpr FixedArea kVariableFlashArea{kFlashArea.base, 0x20000};
static_assert(kFlashArea.End() == 0x1'0000'0000 && kFlashArea.size <= 0x800000);
