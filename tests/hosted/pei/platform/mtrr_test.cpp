// The MTRR solver, checked by decoding its answers as the processor would.
#include "pei/lib/mtrr.h"

#include <random>

#include "tests/support/check.h"
#include "tests/support/pei/fake_qemu.h"

namespace lumvo::tests {
namespace {

using namespace pei;
using enum CacheType;

// A register with a length of zero is unused.
size_t UsedCount(const VariableMtrrs& mtrrs) {
  return std::ranges::count_if(mtrrs, [](const MemoryRange& mtrr) { return mtrr.length != 0; });
}

TEST(MtrrSolver, DrawsSmallRegistersOnLargeOnes) {
  // On an uncacheable default, 4 GiB - 1 MiB takes one write-back register of 4 GiB with 1 MiB of
  // uncacheable drawn over it, where adding up blocks would take twelve. This works because
  // uncacheable wins any overlap and write-through wins over write-back. Write-combining over
  // write-back has no defined result, so 7 MiB must be built as 4 + 2 + 1.
  const struct {
    CacheType default_type;
    std::vector<MemoryRange> ranges;
    size_t count;
  } cases[] = {
      {kWriteBack, {{3 * kGiB, kGiB, kUncacheable}}, 1},
      {kUncacheable, {{0, 4 * kGiB - kMiB, kWriteBack}}, 2},
      {kUncacheable,
       {{0, 8 * kGiB, kWriteBack}, {kGiB, kGiB - kMiB, kWriteThrough}, {2 * kGiB - kMiB, kMiB, kUncacheable}},
       3},
      {kWriteThrough, {{0, kGiB, kWriteBack}, {kMiB, kMiB, kWriteThrough}}, 2},
      {kWriteBack, {{0, 7 * kMiB, kWriteCombining}}, 3},
  };
  for (const auto& row : cases) {
    CacheMap map(36, row.default_type);
    for (const MemoryRange& range : row.ranges) Must(map.OverlayRangeType(range));
    EXPECT_EQ(UsedCount(Must(SolveVariableMtrrs(map, 32))), row.count) << &row - cases;
    // With one register fewer the solver must fail, which proves that it cannot do better than the
    // expected count.
    EXPECT_STATUS(SolveVariableMtrrs(map, row.count - 1), EFI_OUT_OF_RESOURCES);
  }
}

TEST(MtrrSolver, RefusesAMapThatIsTooRagged) {
  CacheMap map(48, kWriteBack);
  // Makes four single pages, 1 TiB apart. The solver gives up with an error of its own, distinct
  // from running out of registers, although 32 are allowed.
  for (uint64_t base = 0x1000; base < Bit(42); base += Bit(40))
    Must(map.OverlayRangeType({base, 0x1000, kUncacheable}));
  EXPECT_STATUS(SolveVariableMtrrs(map, 32), EFI_BUFFER_TOO_SMALL);
}

// How many bytes of each demand the plan gives another type than asked for.
uint64_t MissedBytes(const CachePlan& plan, unsigned address_bits, const MemoryRange& demand) {
  // Rebuilds the memory map from nothing but the default type and the registers, so the check does
  // not depend on what the planner believes it did.
  CacheMap map(address_bits, plan.default_type);
  Must(map.OverlayVariableMtrrs(plan.mtrrs));
  uint64_t missed = 0;
  for (const MemoryRange& range : map.Ranges()) {
    // Clipped to the demand, and to 1 MiB at the bottom because the fixed registers rule below
    // that. With no registers and an uncacheable default, 2 GiB of RAM thus misses 2 GiB - 1 MiB.
    const uint64_t base = std::max({range.base, demand.base, kMiB}), end = std::min(range.End(), demand.End());
    if (base < end && range.type != demand.type) missed += end - base;
  }
  return missed;
}

TEST(CachePlan, KeepsMmioUncachedWithTheFewestRegisters) {
  constexpr MemoryRange kLow2G{0, 2 * kGiB, kWriteBack}, kHole2G{2 * kGiB, 2 * kGiB, kUncacheable};
  constexpr MemoryRange kWindow{0xC000000000, 32 * kGiB, kUncacheable};
  // With a write-back default the registers go to the MMIO: a hole of 2 GiB takes one and a window
  // of 3 GiB takes two, 2 + 1, so three in all. With an uncacheable default they go to the RAM. A
  // plan may use more than the preferred number, up to the most allowed, when that saves RAM: one
  // row prefers 2 and uses 3. If even the most is too few, RAM is given up and counted in
  // uncached_ram.
  const struct {
    const char* machine;
    std::vector<MemoryRange> demands;
    size_t preferred, most;
    CacheType default_type;
    size_t count;
    uint64_t uncached_ram;
  } cases[] = {
      {"q35, 2 GiB", {kLow2G, kHole2G, kWindow}, 6, 8, kUncacheable, 1, 0},
      {"q35, 6 GiB", {kLow2G, kHole2G, {4 * kGiB, 4 * kGiB, kWriteBack}, kWindow}, 6, 8, kUncacheable, 2, 0},
      {"pc, 3 GiB below 4 GiB and 3 above",
       {{0, 3 * kGiB, kWriteBack}, {3 * kGiB, kGiB, kUncacheable}, {4 * kGiB, 3 * kGiB, kWriteBack}, kWindow},
       6,
       8,
       kWriteBack,
       2,
       0},
      {"RAM that ends off a page, a window of 3 GiB",
       {{0, 2 * kGiB - 0x800, kWriteBack},
        kHole2G,
        {4 * kGiB + 0x800, 7 * kGiB, kWriteBack},
        {0x3800000000, 3 * kGiB, kUncacheable}},
       6,
       8,
       kWriteBack,
       3,
       0},
      {"the operating system's registers taken",
       {{0, 3 * kGiB, kWriteBack},
        {3 * kGiB, kGiB, kUncacheable},
        {4 * kGiB, 3 * kGiB, kWriteBack},
        {24 * kGiB, 8 * kGiB, kWriteBack},
        {0x3800000000, 3 * kGiB, kUncacheable}},
       2,
       4,
       kWriteBack,
       3,
       0},
      {"a large window and one register",
       {kLow2G, kHole2G, {4 * kGiB, 3 * kGiB, kWriteBack}, {Bit(45), Bit(45), kUncacheable}},
       1,
       1,
       kUncacheable,
       1,
       3 * kGiB},
      {"no register at all", {kLow2G, kHole2G, kWindow}, 0, 0, kUncacheable, 0, 2 * kGiB - kMiB},
      {"a host's reserved range inside RAM",
       {{0, 8 * kGiB, kWriteBack}, {6 * kGiB, kMiB, kUncacheable}},
       6,
       8,
       kWriteBack,
       1,
       0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.machine);
    const CachePlan plan = Must(PlanCacheTypes(row.demands, 46, row.preferred, row.most));
    EXPECT_EQ(plan.default_type, row.default_type);
    EXPECT_EQ(UsedCount(plan.mtrrs), row.count);
    EXPECT_EQ(plan.uncached_ram, row.uncached_ram);
    uint64_t uncached_ram = 0;
    for (const MemoryRange& demand : row.demands) {
      const uint64_t missed = MissedBytes(plan, 46, demand);
      // MMIO gets no tolerance, since a cached device register would break the device. RAM may
      // fall short, so its misses are added up and judged below.
      if (demand.type == kUncacheable) EXPECT_EQ(missed, 0U) << demand.base;
      if (demand.type == kWriteBack) uncached_ram += missed;
    }
    // Only RAM that lies on a page with MMIO, or that the plan gave up, is not write-back.
    EXPECT_LE(uncached_ram - plan.uncached_ram, 2 * kMiB);
  }
}

// The planner answers the commonest shape without searching; that must be the search's answer to the register, and
// the shapes next to it must still be searched.
TEST(CachePlan, AnswersOneBlockOfRamAsTheSearchDoes) {
  constexpr MemoryRange kWindow{0xC000000000, 32 * kGiB, kUncacheable};
  // The simple shape is one block from address zero whose size is a power of two. 768 MiB is not
  // such a size, and 512 MiB + 0x800 ends in the middle of a page. The last rows test the edges of
  // the 46-bit address space.
  const struct {
    const char* machine;
    std::vector<MemoryRange> demands;
  } cases[] = {
      {"q35, 512 MiB", {{0, 512 * kMiB, kWriteBack}, {2 * kGiB, 2 * kGiB, kUncacheable}, kWindow}},
      {"q35, 2 GiB", {{0, 2 * kGiB, kWriteBack}, {2 * kGiB, 2 * kGiB, kUncacheable}, kWindow}},
      {"pc, 1 GiB and no window", {{0, kGiB, kWriteBack}, {3 * kGiB, kGiB, kUncacheable}}},
      {"1 MiB of RAM", {{0, kMiB, kWriteBack}, {3 * kGiB, kGiB, kUncacheable}}},
      {"RAM that is not one block", {{0, 768 * kMiB, kWriteBack}, {2 * kGiB, 2 * kGiB, kUncacheable}}},
      {"RAM that ends off a page", {{0, 512 * kMiB + 0x800, kWriteBack}, {2 * kGiB, 2 * kGiB, kUncacheable}}},
      {"RAM above 4 GiB too",
       {{0, 2 * kGiB, kWriteBack}, {2 * kGiB, 2 * kGiB, kUncacheable}, {4 * kGiB, 4 * kGiB, kWriteBack}}},
      {"MMIO inside RAM", {{0, 512 * kMiB, kWriteBack}, {256 * kMiB, kMiB, kUncacheable}}},
      {"nothing uncachable", {{0, 512 * kMiB, kWriteBack}}},
      {"MMIO only where the fixed registers rule", {{0, 512 * kMiB, kWriteBack}, {0xA0000, 0x20000, kUncacheable}}},
      {"all the address space is RAM", {{0, Bit(46), kWriteBack}}},
      {"half of it is", {{0, Bit(45), kWriteBack}, {Bit(45), Bit(45), kUncacheable}}},
  };
  // Covers plenty of registers, exactly one, one allowed but not preferred, and none.
  const struct {
    size_t preferred, most;
  } limits[] = {{6, 8}, {1, 1}, {0, 1}, {0, 0}};
  for (const auto& row : cases) {
    for (const auto& limit : limits) {
      SCOPED_TRACE(testing::Message() << row.machine << ", " << limit.preferred << " of " << limit.most);
      const auto planned = PlanCacheTypes(row.demands, 46, limit.preferred, limit.most);
      const auto searched = SearchCachePlan(row.demands, 46, limit.preferred, limit.most);
      // Must stop the test on a mismatch, because the lines below read both plans. Where both fail
      // alike, there is nothing more to compare.
      ASSERT_EQ(planned.Status(), searched.Status());
      if (!searched) continue;
      EXPECT_EQ(planned->default_type, searched->default_type);
      EXPECT_EQ(planned->mtrrs, searched->mtrrs);
      EXPECT_EQ(planned->uncached_ram, searched->uncached_ram);
    }
  }
}

TEST(Mtrrs, AlwaysDecodeToWhatWasAskedFor) {
  constexpr CacheType kTypes[] = {kUncacheable, kWriteBack, kWriteThrough, kWriteCombining, kWriteProtected};
  constexpr size_t kUnits = 64;
  FakeQemu qemu;
  // The seed is fixed and the generator is defined by the C++ standard, so a failing round can be
  // repeated.
  std::mt19937 random(1);
  size_t granted = 0;
  for (int round = 0; round < 150; ++round) {
    // From 1 MiB to 16 GiB, so that 64 units reach at most 1 TiB.
    const uint64_t unit = kMiB << random() % 15;
    // Two to five types. Uncacheable and write-back come first in the list and so take part in
    // every round.
    const size_t type_count = 2 + round % 4;
    std::vector expected(kUnits + 1, kTypes[random() % type_count]);
    WriteMtrrSnapshot(MtrrSnapshot::Uniform(expected[0]));
    for (int request = 0; request < 6; ++request) {
      // The count is at least one and never carries the range past the last unit.
      const size_t first = random() % kUnits, count = 1 + random() % (kUnits - first);
      const CacheType type = kTypes[random() % type_count];
      const auto before = qemu.msrs;
      // A request may be refused for lack of registers, but then it must not have changed any MSR.
      // The expected types stay as they were, and later requests build on them.
      if (const Result<void> outcome = SetCacheTypeForRange(first * unit, count * unit, type); !outcome) {
        ASSERT_EQ(outcome.error(), EFI_OUT_OF_RESOURCES);
        ASSERT_EQ(qemu.msrs, before);
        continue;
      }
      ++granted;
      std::fill_n(&expected[first], count, type);
      // These are the mask registers of variable pairs 6 and 7. Their valid bit lies in the mask,
      // so zero means unused.
      ASSERT_EQ(qemu.msrs[0x20D] | qemu.msrs[0x20F], 0U) << "two registers are the operating system's";
      // Probes the start and the middle of each unit, which also catches a register that covers
      // just half of one.
      for (uint64_t half = 0; half < 2 * kUnits; ++half) {
        ASSERT_EQ(qemu.CacheTypeAt(half * unit / 2), std::to_underlying(expected[half / 2])) << round << ' ' << half;
      }
    }
  }
  // Out of 900 requests. Without this, a solver that refused everything would pass.
  EXPECT_GT(granted, 500U);
}

TEST(Mtrrs, AreWrittenOnlyWhereTheyChangeAndWithCachesOff) {
  struct Watcher : FakeQemu {
    void WriteMsr(uint32_t index, uint64_t value) override {
      // MSR 0x2FF holds the default type and the enable bit, and has to be written to switch the
      // MTRRs off and on again. It is therefore exempt from the check and left out of the list.
      if (index != 0x2FF) {
        written.push_back(index);
        // Bit 11 of MSR 0x2FF enables the MTRRs and bit 30 of CR0 disables caching. Changing a
        // range register in any other state could leave memory cached under two types.
        EXPECT_TRUE(!interrupts_enabled && (msrs[0x2FF] & 0x800) == 0 && (control_registers[{}] & Bit(30)) != 0);
      }
      msrs[index] = value;
    }
    std::vector<uint32_t> written;
  } qemu;
  // Starts enabled so that the end of the test can tell whether the setting was restored.
  qemu.interrupts_enabled = true;
  WriteMtrrSnapshot(MtrrSnapshot::Uniform(kWriteBack));
  const auto writes = [&](uint64_t base, uint64_t length, EFI_STATUS status = EFI_SUCCESS) {
    qemu.written.clear();
    EXPECT_STATUS(SetCacheTypeForRange(base, length, kUncacheable), status);
    return qemu.written;
  };
  using Msrs = std::vector<uint32_t>;
  EXPECT_EQ(writes(3 * kGiB, kGiB), (Msrs{0x200, 0x201}));
  EXPECT_EQ(writes(Bit(40) - kGiB, kGiB), (Msrs{0x202, 0x203}));
  // The range swallows the block from 3 GiB, so the first pair is rewritten with a larger block
  // and no third pair is used. The request after it is already uncacheable and writes nothing.
  EXPECT_EQ(writes(2 * kGiB, 2 * kGiB), (Msrs{0x200, 0x201}));
  EXPECT_EQ(writes(3 * kGiB, kMiB), Msrs());
  // The range ends at 0xC9000. Register 0x259 covers 0xA0000 to 0xBFFFF, 0x268 the next 32 KiB,
  // and 0x269 begins at 0xC8000 with one byte for each 4 KiB page. Just its lowest byte becomes
  // uncacheable (0), and the other seven stay write-back (6).
  EXPECT_EQ(writes(0xA0000, 0x29000), (Msrs{0x259, 0x268, 0x269}));
  EXPECT_EQ(qemu.msrs[0x269], 0x0606060606060600U);
  // Refused before anything is written: the start falls inside a 16 KiB unit of the fixed
  // registers, 0x800 is less than a page, and the last range runs past the 40-bit address space.
  EXPECT_EQ(writes(0x81000, 2 * kMiB, EFI_UNSUPPORTED), Msrs());
  EXPECT_EQ(writes(kGiB, 0x800, EFI_UNSUPPORTED), Msrs());
  EXPECT_EQ(writes(kGiB, Bit(40), EFI_UNSUPPORTED), Msrs());
  EXPECT_TRUE(qemu.interrupts_enabled);
  EXPECT_EQ(qemu.control_registers[{}] & Bit(30), 0U);
}

}  // namespace
}  // namespace lumvo::tests
