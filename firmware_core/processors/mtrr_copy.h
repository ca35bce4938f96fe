// Gives the other processors the boot processor's MTRRs, so that they reach the operating system alike. They run a
// little real-mode code and are then sent INIT, which leaves them waiting for a start-up as at reset; the architecture
// has INIT keep the MTRRs. (QEMU's own emulation, without KVM, clears them at INIT, and so at the operating system's
// INIT as well: there the operating system finds them unlike the boot processor's whatever the firmware did.)
#pragma once

#include "base/containers/function_view.h"
#include "base/memory/bytes.h"
#include "pei/lib/mtrr.h"

namespace lumvo::firmware_core::processors {

// The code lies at the start of the pages, and the mailbox in the next page, where the processors' writes do not
// touch a page that holds code.
inline constexpr size_t kMailboxOffset = EFI_PAGE_SIZE;
inline constexpr size_t kStartupPagesSize = 2 * EFI_PAGE_SIZE;
inline constexpr uint64_t kRealModeEnd = 0x100000;

struct MsrWrite {
  uint32_t index;
  uint32_t low;
  uint32_t high;
};
static_assert(sizeof(MsrWrite) == 12);

// What startup.S reads: it writes `count` registers and then adds one to `finished`.
struct StartupMailbox {
  static constexpr size_t kMostWrites = pei::kFixedMtrrCount + 2 * pei::kMostVariableMtrrs + 1;

  uint32_t finished;
  uint32_t count;
  MsrWrite writes[kMostWrites];
};
static_assert(offsetof(StartupMailbox, count) == 4 && offsetof(StartupMailbox, writes) == 8);

// Lays the code and the boot processor's MTRRs into `pages`, which are kStartupPagesSize below kRealModeEnd, aligned
// to a page. EFI_BUFFER_TOO_SMALL when the code does not end before the mailbox.
Result<void> PrepareStartupPages(MutableBytes pages, Bytes code, const pei::MtrrSnapshot& mtrrs);

// Starts the others at prepared pages, waits until `others` have counted themselves, calling `wait` between looks at
// most `most_waits` times, and sends INIT to all of them in either case. EFI_TIMEOUT when some did not count.
Result<void> StartOtherProcessors(MutableBytes pages, uint32_t others, FunctionView<void()> wait, size_t most_waits);

// The real-mode code, in startup.S.
Bytes StartupCode();

}  // namespace lumvo::firmware_core::processors
