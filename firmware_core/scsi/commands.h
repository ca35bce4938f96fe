// The SCSI commands that the bus and the disk send, and what their replies hold.
#pragma once

#include <array>

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::scsi {

// Operation codes, the first byte of a command block. The top three bits give the block's length:
// 0x12 is in group 0 with 6 bytes, 0x28 in group 1 with 10, 0x88 in group 4 with 16.
inline constexpr uint8_t kTestUnitReady = 0x00;
inline constexpr uint8_t kRequestSense = 0x03;
inline constexpr uint8_t kInquiry = 0x12;
inline constexpr uint8_t kModeSense6 = 0x1A;
inline constexpr uint8_t kReadCapacity10 = 0x25;
inline constexpr uint8_t kRead10 = 0x28;
inline constexpr uint8_t kWrite10 = 0x2A;
inline constexpr uint8_t kSynchronizeCache10 = 0x35;
inline constexpr uint8_t kRead16 = 0x88;
inline constexpr uint8_t kWrite16 = 0x8A;
inline constexpr uint8_t kServiceActionIn16 = 0x9E;
// Goes into byte 1 behind kServiceActionIn16; the two together make READ CAPACITY (16).
inline constexpr uint8_t kReadCapacity16Action = 0x10;

// Has to stay below 256, since the INQUIRY blocks carry it in one byte.
inline constexpr size_t kInquiryLength = 96;
inline constexpr uint8_t kPeripheralTypeMask = 0x1F;
inline constexpr uint8_t kPeripheralQualifierShift = 5;
inline constexpr uint8_t kConnected = 0;

// Sense keys.
inline constexpr uint8_t kNoSense = 0x0;
// The command did its work, so the disk takes this as success.
inline constexpr uint8_t kRecoveredError = 0x1;
inline constexpr uint8_t kNotReady = 0x2;
inline constexpr uint8_t kMediumError = 0x3;
inline constexpr uint8_t kHardwareError = 0x4;
inline constexpr uint8_t kIllegalRequest = 0x5;
inline constexpr uint8_t kUnitAttention = 0x6;
inline constexpr uint8_t kDataProtect = 0x7;
inline constexpr uint8_t kAbortedCommand = 0xB;

inline constexpr uint8_t kAdditionalSenseMediumNotPresent = 0x3A;
inline constexpr uint8_t kAdditionalSenseMediumChanged = 0x28;

inline constexpr size_t kSenseLength = 18;

struct Sense {
  uint8_t key;
  uint8_t code;
  uint8_t qualifier;
};

// Fixed and descriptor formats both; none for data that is neither.
inline std::optional<Sense> ParseSense(Bytes data) {
  if (data.empty()) return std::nullopt;
  // The top bit is a flag and not part of the format: 0xF0 reads as 0x70.
  const uint8_t format = data[0] & 0x7F;
  if ((format == 0x70 || format == 0x71) && data.size() >= 3) {
    // Sense data may be cut short. The key in byte 2 is required, while a code or qualifier beyond
    // the end counts as 0.
    return Sense{uint8_t(data[2] & 0xF), data.size() > 12 ? data[12] : uint8_t{0},
                 data.size() > 13 ? data[13] : uint8_t{0}};
  }
  if ((format == 0x72 || format == 0x73) && data.size() >= 4) {
    // The descriptor format has all three in its first four bytes.
    return Sense{uint8_t(data[1] & 0xF), data[2], data[3]};
  }
  return std::nullopt;
}

}  // namespace lumvo::firmware_core::scsi
