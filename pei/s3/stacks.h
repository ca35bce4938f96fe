// No step of a resume returns: each calls the next on a stack of its own.
#pragma once

#include "base/machine/hardware.h"
#include "base/memory/bytes.h"
#include "base/memory/sizes.h"

namespace lumvo::pei::s3 {

inline constexpr uint64_t kStackAlignment = 16;

// The caller's frame is the first thing that such a stack overwrites. The PEI core's frames above it are kept.
[[gnu::always_inline]] inline uint64_t StackInThisFrame() {
  return AlignDown(AddressOf(__builtin_frame_address(0)), kStackAlignment);
}

[[noreturn]] inline void CallOnStack(uint64_t entry, void* first, void* second, uint64_t stack_end) {
  hardware::SwitchToNewStack(reinterpret_cast<hardware::StackEntry>(entry), first, second,
                             AlignDown(stack_end, kStackAlignment));
}

}  // namespace lumvo::pei::s3
