// What the host says about memory: in fw_cfg files, or, if it is an old one, in CMOS.
#pragma once

#include "base/containers/function_view.h"
#include "base/machine/fw_cfg.h"
#include "pei/platform/layout.h"

namespace lumvo::pei::platform {

struct [[gnu::packed]] E820Entry {
  static constexpr uint32_t kRam = 1;
  static constexpr uint32_t kReserved = 2;

  Window Range() const { return {base, length}; }

  uint64_t base;
  uint64_t length;
  uint32_t type;
};
static_assert(sizeof(E820Entry) == 20);

// Fails without the file, and with EFI_PROTOCOL_ERROR when that is not made of whole entries.
Result<void> ForEachE820Entry(const FwCfg& fw_cfg, FunctionView<void(const E820Entry&)> visit);

// The end of the RAM that runs from address 0, below the devices under 4 GiB.
uint32_t ReadLowMemorySize(const FwCfg& fw_cfg);
// The end of all RAM, and at least 4 GiB.
uint64_t ReadMemoryEnd(const FwCfg& fw_cfg);
// The size of the RAM above 4 GiB.
uint64_t ReadCmosHighMemory();

// The end of the highest 64-bit window of the host bridges that the host describes; EFI_NOT_FOUND when there is none.
Result<uint64_t> ReadHardwareInfo(const FwCfg& fw_cfg);

}  // namespace lumvo::pei::platform
