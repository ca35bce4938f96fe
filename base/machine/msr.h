// Model-specific registers that a TDX guest's host emulates. Reaching those directly would raise an exception there.
#pragma once

#include <cstdint>

namespace lumvo::inline base {

// A request that the host refuses halts the processor.
uint64_t ReadMsrTdxAware(uint32_t index);
void WriteMsrTdxAware(uint32_t index, uint64_t value);

}  // namespace lumvo::inline base
