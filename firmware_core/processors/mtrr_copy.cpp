// Fills the mailbox and sends the interrupts that start and stop the other processors.
#include "firmware_core/processors/mtrr_copy.h"

#include "base/machine/local_apic.h"

namespace lumvo::firmware_core::processors {
namespace {

StartupMailbox& MailboxIn(MutableBytes pages) {
  return *reinterpret_cast<StartupMailbox*>(pages.subspan(kMailboxOffset, sizeof(StartupMailbox)).data());
}

uint32_t ReadFinished(const StartupMailbox& mailbox) { return __atomic_load_n(&mailbox.finished, __ATOMIC_ACQUIRE); }

}  // namespace

Result<void> PrepareStartupPages(MutableBytes pages, Bytes code, const pei::MtrrSnapshot& mtrrs) {
  if (code.size() > kMailboxOffset || pages.size() < kStartupPagesSize) return EFI_BUFFER_TOO_SMALL;
  MemoryZero(pages);
  MemoryMove(pages, code);
  StartupMailbox& mailbox = MailboxIn(pages);
  pei::ForEachMtrr(mtrrs, [&mailbox](uint32_t msr, uint64_t value) {
    mailbox.writes[mailbox.count++] = {msr, static_cast<uint32_t>(value), static_cast<uint32_t>(value >> 32)};
  });
  return {};
}

// One INIT and two start-ups, as the processors expect; a second start-up is ignored by one that has started.
Result<void> StartOtherProcessors(MutableBytes pages, uint32_t others, FunctionView<void()> wait, size_t most_waits) {
  const StartupMailbox& mailbox = MailboxIn(pages);
  const auto vector = static_cast<uint8_t>(AddressOf(pages.data()) / EFI_PAGE_SIZE);
  SendInitToOtherProcessors();
  SendStartupToOtherProcessors(vector);
  SendStartupToOtherProcessors(vector);
  for (size_t waits = 0; ReadFinished(mailbox) < others && waits < most_waits; ++waits) wait();
  SendInitToOtherProcessors();
  if (ReadFinished(mailbox) < others) return EFI_TIMEOUT;
  return {};
}

}  // namespace lumvo::firmware_core::processors
