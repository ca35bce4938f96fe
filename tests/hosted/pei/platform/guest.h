// A machine on which bring-up can be run, and what it leaves behind in a form that is easy to compare.
#pragma once

#include "pei/cpu/processor_setup.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/platform/bring_up.h"
#include "tests/support/check.h"
#include "tests/support/pei/fake_pei.h"
#include "tests/support/pei/fake_qemu.h"
#include "uefi/lumvo/platform_state.h"
#include "uefi/ppi/markers.h"

namespace lumvo::tests {

using Range = std::pair<uint64_t, uint64_t>;  // A base and a size.
using Ranges = std::vector<Range>;

// The machine is a base class and the PEI core a member, so the machine is built first and
// destroyed last, and the core can rely on it for its whole life.
template <class Host = FakeQemu>
struct Guest : Host {
  using Host::Host;

  PlatformStateHob BringUp() {
    EXPECT_OK(pei::platform::VmPlatformEntry());
    // Returned as a copy, so later changes to the HOB do not show in the caller's value.
    return *pei::FindGuidHob<PlatformStateHob>();
  }

  void SetUpProcessor() {
    // A size of zero means that no permanent memory exists yet. After BringUp the memory it chose
    // is kept.
    if (core.memory.size == 0) core.SkipBringUp();
    EXPECT_OK(pei::cpu::ProcessorSetupEntry());
    // Installed after the entry point returns, so whatever that registered for this marker runs
    // now, before the caller looks at the result.
    EXPECT_OK(pei::InstallMarkerPpi<EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI>());
  }

  Ranges Resources(EFI_RESOURCE_TYPE type) {
    Ranges ranges;
    for (const auto& hob : core.All<EFI_HOB_RESOURCE_DESCRIPTOR>()) {
      if (hob.ResourceType == type) ranges.emplace_back(hob.PhysicalStart, hob.ResourceLength);
    }
    return ranges;
  }

  Ranges Allocations(EFI_MEMORY_TYPE type) {
    Ranges ranges;
    for (const auto& [header, memory] : core.All<EFI_HOB_MEMORY_ALLOCATION>()) {
      if (memory.MemoryType == type) ranges.emplace_back(memory.MemoryBaseAddress, memory.MemoryLength);
    }
    return ranges;
  }

  Range PermanentMemory() const { return {core.memory.base, core.memory.size}; }

  FakePei core;
};

inline Range PcdRange(const PcdToken<uint64_t>& base, const PcdToken<uint64_t>& size) {
  return {pei::LoadPcd(base), pei::LoadPcd(size)};
}

}  // namespace lumvo::tests
