// Converts between the times in a directory entry and the standard's.
#pragma once

#include "base/result/result.h"
#include "firmware_core/devices/fat/format.h"

namespace lumvo::firmware_core::devices::fat {

EFI_TIME DecodeTime(Timestamp stamp, uint8_t hundredths = 0);

// Rounds down to an even second. EFI_INVALID_PARAMETER for what is no time, or lies outside 1980 to 2107.
Result<Timestamp> EncodeTime(const EFI_TIME& time);

// What EncodeTime rounded away.
uint8_t HundredthsOf(const EFI_TIME& time);

// The start of 1980 when the clock fails.
Timestamp Now();

}  // namespace lumvo::firmware_core::devices::fat
