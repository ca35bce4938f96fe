// The boot processor's memory-type range registers. Every call reads them afresh.
#pragma once

#include "base/containers/function_view.h"
#include "pei/lib/mtrr_solver.h"

namespace lumvo::pei::inline lib {

inline constexpr size_t kFixedMtrrCount = 11;

struct MtrrSnapshot {
  struct Pair {
    uint64_t base;
    uint64_t mask;
  };

  // All memory is of this type, and the MTRRs are on.
  static MtrrSnapshot Uniform(CacheType type);

  std::array<uint64_t, kFixedMtrrCount> fixed;
  std::array<Pair, kMostVariableMtrrs> variable;
  uint64_t default_type;
};

bool MtrrsAvailable();

// The processor must have MTRRs for these two.
MtrrSnapshot ReadMtrrSnapshot();
void WriteMtrrSnapshot(const MtrrSnapshot& snapshot);

// Each register of the snapshot with its value, in an order in which they can be written: the default type last, since
// it turns them on.
void ForEachMtrr(const MtrrSnapshot& snapshot, FunctionView<void(uint32_t msr, uint64_t value)> visit);

// Replaces every register, as PlanCacheTypes decides with two registers left to the operating system if that costs
// nothing; the first MiB is write-back. A failure changes nothing.
Result<CachePlan> ProgramCacheTypes(std::span<const MemoryRange> demands);

// EFI_UNSUPPORTED without MTRRs or for a range that they cannot describe; otherwise as SolveVariableMtrrs, with two
// registers left to the operating system. A failure changes nothing.
Result<void> SetCacheTypeForRange(uint64_t base, uint64_t length, CacheType type);

}  // namespace lumvo::pei::inline lib
