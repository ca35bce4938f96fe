// Maps the areas where the firmware expects them.
#include "tests/support/pei/guest_memory.h"

#include <sys/mman.h>

#include <stdexcept>

#include "firmware_core/reset/flash_map.h"

// The flash lies in a range that the address sanitizer never uses, but would otherwise refuse every access to.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() { return "protect_shadow_gap=0"; }

namespace lumvo::tests {
namespace {

constexpr FixedArea kAreas[] = {GuestMemory::kRam, kVariableFlashArea, firmware_core::reset::kCodeFlashArea};

}  // namespace

GuestMemory::GuestMemory() {
  for (const FixedArea& area : kAreas) {
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED;
    if (mmap(PointerAt(area.base), area.size, PROT_READ | PROT_WRITE, flags, -1, 0) != PointerAt(area.base)) {
      throw std::runtime_error("cannot map the guest memory");
    }
  }
}

GuestMemory::~GuestMemory() {
  for (const FixedArea& area : kAreas) munmap(PointerAt(area.base), area.size);
}

}  // namespace lumvo::tests
