// The MTRR solver, checked by decoding its answers as the processor would.
#include "pei/lib/mtrr.h"

#include <random>

#include "tests/support/check.h"
#include "tests/support/pei/fake_qemu.h"

namespace lumvo::tests {
namespace {

using namespace pei;
using enum CacheType;

size_t UsedCount(const VariableMtrrs& mtrrs) {
  return std::ranges::count_if(mtrrs, [](const MemoryRange& mtrr) { return mtrr.length != 0; });
}

TEST(MtrrSolver, DrawsSmallRegistersOnLargeOnes) {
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
    EXPECT_STATUS(SolveVariableMtrrs(map, row.count - 1), EFI_OUT_OF_RESOURCES);
  }
}

TEST(MtrrSolver, RefusesAMapThatIsTooRagged) {
  CacheMap map(48, kWriteBack);
  for (uint64_t base = 0x1000; base < Bit(42); base += Bit(40))
    Must(map.OverlayRangeType({base, 0x1000, kUncacheable}));
  EXPECT_STATUS(SolveVariableMtrrs(map, 32), EFI_BUFFER_TOO_SMALL);
}

TEST(Mtrrs, AlwaysDecodeToWhatWasAskedFor) {
  constexpr CacheType kTypes[] = {kUncacheable, kWriteBack, kWriteThrough, kWriteCombining, kWriteProtected};
  constexpr size_t kUnits = 64;
  FakeQemu qemu;
  std::mt19937 random(1);
  size_t granted = 0;
  for (int round = 0; round < 150; ++round) {
    const uint64_t unit = kMiB << random() % 15;
    const size_t type_count = 2 + round % 4;
    std::vector expected(kUnits + 1, kTypes[random() % type_count]);
    WriteMtrrSnapshot(MtrrSnapshot::Uniform(expected[0]));
    for (int request = 0; request < 6; ++request) {
      const size_t first = random() % kUnits, count = 1 + random() % (kUnits - first);
      const CacheType type = kTypes[random() % type_count];
      const auto before = qemu.msrs;
      if (const Result<void> outcome = SetCacheTypeForRange(first * unit, count * unit, type); !outcome) {
        ASSERT_EQ(outcome.error(), EFI_OUT_OF_RESOURCES);
        ASSERT_EQ(qemu.msrs, before);
        continue;
      }
      ++granted;
      std::fill_n(&expected[first], count, type);
      ASSERT_EQ(qemu.msrs[0x20D] | qemu.msrs[0x20F], 0U) << "two registers are the operating system's";
      for (uint64_t half = 0; half < 2 * kUnits; ++half) {
        ASSERT_EQ(qemu.CacheTypeAt(half * unit / 2), std::to_underlying(expected[half / 2])) << round << ' ' << half;
      }
    }
  }
  EXPECT_GT(granted, 500U);
}

TEST(Mtrrs, AreWrittenOnlyWhereTheyChangeAndWithCachesOff) {
  struct Watcher : FakeQemu {
    void WriteMsr(uint32_t index, uint64_t value) override {
      if (index != 0x2FF) {
        written.push_back(index);
        EXPECT_TRUE(!interrupts_enabled && (msrs[0x2FF] & 0x800) == 0 && (control_registers[{}] & Bit(30)) != 0);
      }
      msrs[index] = value;
    }
    std::vector<uint32_t> written;
  } qemu;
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
  EXPECT_EQ(writes(2 * kGiB, 2 * kGiB), (Msrs{0x200, 0x201}));
  EXPECT_EQ(writes(3 * kGiB, kMiB), Msrs());
  EXPECT_EQ(writes(0xA0000, 0x29000), (Msrs{0x259, 0x268, 0x269}));
  EXPECT_EQ(qemu.msrs[0x269], 0x0606060606060600U);
  EXPECT_EQ(writes(0x81000, 2 * kMiB, EFI_UNSUPPORTED), Msrs());
  EXPECT_EQ(writes(kGiB, 0x800, EFI_UNSUPPORTED), Msrs());
  EXPECT_EQ(writes(kGiB, Bit(40), EFI_UNSUPPORTED), Msrs());
  EXPECT_TRUE(qemu.interrupts_enabled);
  EXPECT_EQ(qemu.control_registers[{}] & Bit(30), 0U);
}

}  // namespace
}  // namespace lumvo::tests
