// Ten times the pool or variable operations must not take much more than ten times as long.
#include <array>
#include <random>

#include "base/memory/pages.h"
#include "base/services/variable.h"
#include "bench/report.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::bench {
namespace {

// Allocations and frees by turns, in random places of a thousand buffers. What is in use stays the same, so that the
// host's caches weigh alike in both runs and only the pool's own work can grow.
void UsePool(size_t operations) {
  std::array<void*, 1000> buffers{};
  std::minstd_rand random;
  for (size_t done = 0; done < operations; ++done) {
    void*& buffer = buffers[random() % buffers.size()];
    if (buffer == nullptr) {
      buffer = PoolAlloc(random() % 200);
    } else {
      PoolRelease(std::exchange(buffer, nullptr));
    }
  }
  for (void* buffer : buffers) PoolRelease(buffer);
}

// Writes and reads by turns, over more names the more operations there are.
void UseVariables(size_t operations) {
  for (size_t index = 0; index < operations / 2; ++index) {
    const size_t number = index % (operations / 50);
    const CHAR16 name[] = {u'V', static_cast<CHAR16>(u'0' + number / 50), static_cast<CHAR16>(u'0' + number % 50), 0};
    tests::Must(WriteVariable(name, EFI_GLOBAL_VARIABLE, kVolatileVariable, BytesOf(index)));
    tests::Must(ReadVariable<size_t>(name, EFI_GLOBAL_VARIABLE));
  }
}

double Growth(void (*work)(size_t operations)) {
  const auto time_of = [work](size_t operations) {
    const tests::Machine machine;
    // The host gives memory at its first touch, which would outweigh the work.
    MemoryZero(tests::Must(Pages::Allocate(16 * kMiB)).View());
    return SecondsOf([&] { work(operations); });
  };
  return MedianOf([&] { return time_of(100'000); }) / MedianOf([&] { return time_of(10'000); });
}

}  // namespace
}  // namespace lumvo::bench

int main() {
  using namespace lumvo::bench;
  Report("100,000 pool operations against 10,000", Growth(UsePool), 12);
  Report("100,000 volatile-variable operations against 10,000", Growth(UseVariables), 12);
}
