// The other processors' copy of the MTRRs, with processors that run the mailbox as startup.S does.
#include "firmware_core/processors/mtrr_copy.h"

#include <vector>

#include "tests/support/check.h"
#include "tests/support/pei/fake_qemu.h"

namespace lumvo::tests {
namespace {

using namespace firmware_core::processors;

// The low half of the local APIC's interrupt command register at its default address; writing it
// sends the interrupt.
constexpr uint64_t kCommandRegister = 0xFEE00300;
// Both commands go to all processors but the sender. The startup command carries the page number
// of the start address in its low 8 bits, left zero here.
constexpr uint32_t kInitToOthers = 0xC4500, kStartupToOthers = 0xC4600;
constexpr uint8_t kCode[] = {0xFA, 0xF4};

// Each processor that answers writes the listed registers when it starts, and only then counts itself.
struct Processors : FakeQemu {
  struct Other {
    bool answers = true;
    bool started = false;
    std::map<uint32_t, uint64_t> msrs;
    uint32_t last_written = 0;
  };

  void WriteMapped(uint64_t address, size_t width, uint64_t value) override {
    FakeQemu::WriteMapped(address, width, value);
    // The base class handles each write first; only writes to the command register concern the
    // other processors.
    if (address != kCommandRegister) return;
    commands.push_back(static_cast<uint32_t>(value));
    for (Other& other : others) {
      // The low byte is masked off because it holds the vector. The exchange makes a running
      // processor ignore the second startup command, and it isn't reached for a processor that
      // doesn't answer, which so never counts as started.
      if ((value & ~0xFFU) == kStartupToOthers && other.answers && !std::exchange(other.started, true)) Run(other);
      if (value == kInitToOthers) other.started = false;
    }
  }

  // Runs inside the write of the command, so processors that answer have finished before the
  // sender first looks at the counter.
  void Run(Other& other) {
    auto& mailbox = *reinterpret_cast<StartupMailbox*>(pages.data() + kMailboxOffset);
    // Only the first count entries are valid; the array may be longer.
    for (const MsrWrite& write : std::span(mailbox.writes).first(mailbox.count)) {
      other.msrs[write.index] = uint64_t{write.high} << 32 | write.low;
      other.last_written = write.index;
    }
    ++mailbox.finished;
  }

  std::vector<Other> others = std::vector<Other>(3);
  std::vector<uint32_t> commands;
  // A startup vector can only name a whole page, so the pages must be page-aligned.
  alignas(EFI_PAGE_SIZE) std::array<uint8_t, kStartupPagesSize> pages{};
};

TEST(MtrrCopy, GivesEveryOtherProcessorTheBootProcessorsRegistersAndLeavesThemWaiting) {
  Processors machine;
  pei::WriteMtrrSnapshot(pei::MtrrSnapshot::Uniform(pei::CacheType::kUncacheable));
  Must(pei::SetCacheTypeForRange(0, 2 * kGiB, pei::CacheType::kWriteBack));
  Must(pei::SetCacheTypeForRange(Bit(39), Bit(38), pei::CacheType::kWriteCombining));
  machine.msrs[0x20E] = 0x1234;  // Not an MTRR in use, but the others must match it all the same.
  // The mailbox is filled from the snapshot taken here, so the registers must all be set before
  // this line.
  Must(PrepareStartupPages(machine.pages, kCode, pei::ReadMtrrSnapshot()));
  EXPECT_TRUE(std::ranges::equal(Bytes(machine.pages).first(sizeof(kCode)), kCode));

  size_t waits = 0;
  Must(StartOtherProcessors(machine.pages, 3, [&waits] { ++waits; }, 100));
  EXPECT_EQ(waits, 0U);
  // The vector has room for 8 bits of the page number. The test's array may lie anywhere, so the
  // cast keeps the low byte: a page number ending in 0x567 gives 0x67.
  const uint32_t vector = static_cast<uint8_t>(AddressOf(machine.pages.data()) / EFI_PAGE_SIZE);
  EXPECT_EQ(machine.commands,
            (std::vector{kInitToOthers, kStartupToOthers | vector, kStartupToOthers | vector, kInitToOthers}));
  for (const Processors::Other& other : machine.others) {
    EXPECT_EQ(other.last_written, 0x2FFU) << "the default type turns them on, so it comes last";
    for (uint32_t msr : {0x250U, 0x258U, 0x259U, 0x268U, 0x26FU, 0x2FFU})
      EXPECT_EQ(other.msrs.at(msr), machine.msrs[msr]);
    // Eight variable ranges use a base and a mask register each, which makes 0x200 to 0x20F.
    for (uint32_t msr = 0x200; msr < 0x210; ++msr) EXPECT_EQ(other.msrs.at(msr), machine.msrs[msr]) << msr;
    EXPECT_FALSE(other.msrs.contains(0x210)) << "only the registers that the processor has";
    // The final INIT put each processor back to waiting.
    EXPECT_FALSE(other.started);
  }
}

TEST(MtrrCopy, StopsWaitingForAProcessorThatNeverAnswersAndStillSendsInit) {
  Processors machine;
  // Two of three processors report, so the count can't reach 3 and only the limit ends the wait.
  machine.others[1].answers = false;
  pei::WriteMtrrSnapshot(pei::MtrrSnapshot::Uniform(pei::CacheType::kWriteBack));
  Must(PrepareStartupPages(machine.pages, kCode, pei::ReadMtrrSnapshot()));
  size_t waits = 0;
  EXPECT_STATUS(StartOtherProcessors(machine.pages, 3, [&waits] { ++waits; }, 100), EFI_TIMEOUT);
  // The callback runs once per round of waiting, up to the limit of 100.
  EXPECT_EQ(waits, 100U);
  EXPECT_EQ(machine.commands.back(), kInitToOthers);

  // One byte more than fits before the mailbox, which the code would otherwise overwrite.
  std::vector<uint8_t> long_code(kMailboxOffset + 1);
  EXPECT_STATUS(PrepareStartupPages(machine.pages, long_code, pei::ReadMtrrSnapshot()), EFI_BUFFER_TOO_SMALL);
}

}  // namespace
}  // namespace lumvo::tests
