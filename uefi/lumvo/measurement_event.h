// A measurement that a TDX guest's reset code took, handed on for the event log.
#pragma once

#include "uefi/types.h"

// A TCG_PCR_EVENT2 with one SHA-384 digest. The event's data follows.
struct [[gnu::packed]] MeasurementEventHob {
  static constexpr EFI_GUID kGuid = "20F8FD36-6D00-40FB-B704-D12C153C62EB"_guid;
  static constexpr uint16_t kSha384 = 0x000C;

  uint32_t RegisterIndex = 1;
  uint32_t EventType;
  uint32_t DigestCount = 1;
  uint16_t Algorithm = kSha384;
  uint8_t Digest[48];
  uint32_t EventSize;
};
static_assert(sizeof(MeasurementEventHob) == 0x42);
