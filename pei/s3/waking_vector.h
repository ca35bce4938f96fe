// Where the operating system wants to go on, and in which mode of the processor.
#pragma once

#include "base/result/result.h"
#include "uefi/lumvo/resume.h"

namespace lumvo::pei::s3 {

enum class WakeMode { kReal, kProtected, kLong };

struct WakingVector {
  uint64_t address;
  WakeMode mode;
};

// Fails without a FACS, and without a vector that its mode can reach.
Result<WakingVector> FindWakingVector(const S3WakeContext& context);

// In the context's area. They map the whole address space for a wake in long mode, and otherwise 4 GiB.
Result<void> BuildWakePageTables(const S3WakeContext& context);

}  // namespace lumvo::pei::s3
