// Works a change out on a snapshot, then writes the registers that differ.
#include "pei/lib/mtrr.h"

#include <optional>

#include "base/machine/interrupts.h"
#include "base/machine/processor.h"

namespace lumvo::pei::inline lib {
namespace {

constexpr uint32_t kCapabilityMsr = 0xFE;
constexpr uint32_t kDefaultTypeMsr = 0x2FF;
constexpr uint32_t kFirstVariableMsr = 0x200;
constexpr uint32_t kMemoryEncryptionMsr = 0x982;

constexpr uint32_t kEdxMtrrs = Bit(12);
constexpr uint32_t kEcxMemoryEncryption = Bit(13);
constexpr uint64_t kMemoryEncryptionEnabled = Bit(1);
constexpr uint64_t kHasFixedRanges = Bit(8);
constexpr uint64_t kFixedRangesEnabled = Bit(10);
constexpr uint64_t kMtrrsEnabled = Bit(11);
constexpr uint64_t kMaskValid = Bit(11);

constexpr size_t kReservedMtrrs = 2;
constexpr MemoryRange kFixedArea{0, kMiB, CacheType::kUncacheable};

// In the order of their addresses, from 0 on. Each byte of a register is the type of one field.
constexpr struct {
  uint32_t msr;
  uint64_t field_size;
} kFixedMtrrs[kFixedMtrrCount] = {{0x250, 64 * kKiB}, {0x258, 16 * kKiB}, {0x259, 16 * kKiB}, {0x268, 4 * kKiB},
                                  {0x269, 4 * kKiB},  {0x26A, 4 * kKiB},  {0x26B, 4 * kKiB},  {0x26C, 4 * kKiB},
                                  {0x26D, 4 * kKiB},  {0x26E, 4 * kKiB},  {0x26F, 4 * kKiB}};

uint32_t BaseMsr(size_t slot) { return static_cast<uint32_t>(kFirstVariableMsr + 2 * slot); }
uint32_t MaskMsr(size_t slot) { return BaseMsr(slot) + 1; }

size_t VariableCount() {
  return std::min<size_t>(BitField(ReadModelSpecificRegister(kCapabilityMsr), 7, 0), kMostVariableMtrrs);
}

// Key identifiers of memory encryption take the top bits of an address.
unsigned MtrrAddressBits() {
  const unsigned bits = ProcessorAddressBits();
  if ((QueryCpuidIfPresent(kCpuidMoreFeatures).ecx & kEcxMemoryEncryption) == 0) return bits;
  const uint64_t encryption = ReadModelSpecificRegister(kMemoryEncryptionMsr);
  return (encryption & kMemoryEncryptionEnabled) == 0 ? bits
                                                      : bits - static_cast<unsigned>(BitField(encryption, 35, 32));
}

// While this lives, interrupts, caches and MTRRs are off, as the architecture demands for a change.
class MtrrUpdate {
 public:
  MtrrUpdate() : cr4_(ReadCr4()) {
    DisableCaches();
    WriteCr4(cr4_ & ~kCr4GlobalPages);
    WriteCr3(ReadCr3());
    WriteModelSpecificRegister(kDefaultTypeMsr, ReadModelSpecificRegister(kDefaultTypeMsr) & ~kMtrrsEnabled);
  }
  MtrrUpdate(const MtrrUpdate&) = delete;
  ~MtrrUpdate() {
    WriteModelSpecificRegister(kDefaultTypeMsr,
                               ReadModelSpecificRegister(kDefaultTypeMsr) | kMtrrsEnabled | kFixedRangesEnabled);
    WriteCr3(ReadCr3());
    EnableCaches();
    WriteCr4(cr4_);
  }

 private:
  MaskedInterrupts masked_;
  uint64_t cr4_;
};

VariableMtrrs DecodeVariableMtrrs(const MtrrSnapshot& snapshot, uint64_t space_size) {
  const uint64_t address_mask = space_size - EFI_PAGE_SIZE;
  VariableMtrrs mtrrs{};
  for (size_t slot = 0; slot < mtrrs.size(); ++slot) {
    const auto [base, mask] = snapshot.variable[slot];
    if ((mask & kMaskValid) == 0) continue;
    mtrrs[slot] = {base & address_mask, space_size - (mask & address_mask), static_cast<CacheType>(base)};
  }
  return mtrrs;
}

// A register that is still wanted keeps its slot; the others fill the lowest free ones.
void AssignSlots(MtrrSnapshot& snapshot, const VariableMtrrs& old, const VariableMtrrs& wanted, uint64_t space_size) {
  for (size_t slot = 0; slot < old.size(); ++slot) {
    const bool repeats = std::ranges::contains(std::span(old).first(slot), old[slot]);
    if (old[slot].length != 0 && (repeats || !std::ranges::contains(wanted, old[slot]))) snapshot.variable[slot] = {};
  }
  size_t slot = 0;
  for (const MemoryRange& mtrr : wanted) {
    if (mtrr.length == 0 || std::ranges::contains(old, mtrr)) continue;
    while ((snapshot.variable[slot].mask & kMaskValid) != 0) ++slot;
    snapshot.variable[slot] = {mtrr.base | std::to_underlying(mtrr.type), (space_size - mtrr.length) | kMaskValid};
  }
}

Result<void> ChangeVariableMtrrs(MtrrSnapshot& snapshot, const MemoryRange& range, unsigned address_bits) {
  const VariableMtrrs old = DecodeVariableMtrrs(snapshot, Bit(address_bits));
  CacheMap map(address_bits, static_cast<CacheType>(BitField(snapshot.default_type, 2, 0)));
  TRY(map.OverlayVariableMtrrs(old));
  // The fixed registers rule there, so the type that can lie on top of any other is free to choose.
  TRY(map.OverlayRangeType(kFixedArea));
  if (!TRY(map.OverlayRangeType(range))) return {};

  const size_t allowed = std::max(VariableCount(), kReservedMtrrs) - kReservedMtrrs;
  VariableMtrrs wanted = TRY(SolveVariableMtrrs(map, allowed + 1));
  size_t needed = 0;
  for (MemoryRange& mtrr : wanted) {
    if (mtrr.End() <= kFixedArea.End()) mtrr = {};
    if (mtrr.length != 0) ++needed;
  }
  if (needed > allowed) return EFI_OUT_OF_RESOURCES;
  AssignSlots(snapshot, old, wanted, Bit(address_bits));
  return {};
}

Result<void> ChangeFixedMtrrs(MtrrSnapshot& snapshot, const MemoryRange& range) {
  uint64_t start = 0;
  for (size_t index = 0; index < kFixedMtrrCount; ++index) {
    for (uint8_t& field : MutableBytesOf(snapshot.fixed[index])) {
      const uint64_t end = start + kFixedMtrrs[index].field_size;
      if (start < range.End() && range.base < end) {
        if (start < range.base || range.End() < end) return EFI_UNSUPPORTED;
        field = std::to_underlying(range.type);
      }
      start = end;
    }
  }
  return {};
}

void WriteDifferences(const MtrrSnapshot& old, const MtrrSnapshot& wanted) {
  std::optional<MtrrUpdate> update;
  const auto write = [&update](uint32_t msr, uint64_t old_value, uint64_t value) {
    if (value == old_value) return;
    if (!update) update.emplace();
    WriteModelSpecificRegister(msr, value);
  };
  for (size_t index = 0; index < kFixedMtrrCount; ++index) {
    write(kFixedMtrrs[index].msr, old.fixed[index], wanted.fixed[index]);
  }
  for (size_t slot = 0, count = VariableCount(); slot < count; ++slot) {
    write(BaseMsr(slot), old.variable[slot].base, wanted.variable[slot].base);
    write(MaskMsr(slot), old.variable[slot].mask, wanted.variable[slot].mask);
  }
  write(kDefaultTypeMsr, old.default_type, wanted.default_type);
}

}  // namespace

MtrrSnapshot MtrrSnapshot::Uniform(CacheType type) {
  MtrrSnapshot snapshot{.default_type = kMtrrsEnabled | kFixedRangesEnabled | std::to_underlying(type)};
  MemoryFill(MutableBytesOf(snapshot.fixed), std::to_underlying(type));
  return snapshot;
}

bool MtrrsAvailable() {
  return (QueryCpuid(kCpuidFeatures).edx & kEdxMtrrs) != 0 && VariableCount() != 0 &&
         (ReadModelSpecificRegister(kCapabilityMsr) & kHasFixedRanges) != 0;
}

MtrrSnapshot ReadMtrrSnapshot() {
  MtrrSnapshot snapshot{.default_type = ReadModelSpecificRegister(kDefaultTypeMsr)};
  for (size_t index = 0; index < kFixedMtrrCount; ++index) {
    snapshot.fixed[index] = ReadModelSpecificRegister(kFixedMtrrs[index].msr);
  }
  for (size_t slot = 0, count = VariableCount(); slot < count; ++slot) {
    snapshot.variable[slot] = {ReadModelSpecificRegister(BaseMsr(slot)), ReadModelSpecificRegister(MaskMsr(slot))};
  }
  return snapshot;
}

void WriteMtrrSnapshot(const MtrrSnapshot& snapshot) { WriteDifferences(ReadMtrrSnapshot(), snapshot); }

void ForEachMtrr(const MtrrSnapshot& snapshot, FunctionView<void(uint32_t msr, uint64_t value)> visit) {
  for (size_t index = 0; index < kFixedMtrrCount; ++index) visit(kFixedMtrrs[index].msr, snapshot.fixed[index]);
  for (size_t slot = 0, count = VariableCount(); slot < count; ++slot) {
    visit(BaseMsr(slot), snapshot.variable[slot].base);
    visit(MaskMsr(slot), snapshot.variable[slot].mask);
  }
  visit(kDefaultTypeMsr, snapshot.default_type);
}

Result<CachePlan> ProgramCacheTypes(std::span<const MemoryRange> demands) {
  if (!MtrrsAvailable()) return EFI_UNSUPPORTED;
  const unsigned address_bits = MtrrAddressBits();
  const size_t count = VariableCount();
  const CachePlan plan =
      TRY(PlanCacheTypes(demands, address_bits, std::max(count, kReservedMtrrs) - kReservedMtrrs, count));
  MtrrSnapshot snapshot = MtrrSnapshot::Uniform(plan.default_type);
  MemoryFill(MutableBytesOf(snapshot.fixed), std::to_underlying(CacheType::kWriteBack));
  AssignSlots(snapshot, {}, plan.mtrrs, Bit(address_bits));
  WriteMtrrSnapshot(snapshot);
  return plan;
}

Result<void> SetCacheTypeForRange(uint64_t base, uint64_t length, CacheType type) {
  if (!MtrrsAvailable()) return EFI_UNSUPPORTED;
  const unsigned address_bits = MtrrAddressBits();
  if (!IsAligned(base | length, EFI_PAGE_SIZE) || base >= Bit(address_bits) || length > Bit(address_bits) - base) {
    return EFI_UNSUPPORTED;
  }
  MtrrSnapshot snapshot = ReadMtrrSnapshot();
  if (base + length > kFixedArea.End()) {
    const uint64_t start = std::max(base, kFixedArea.End());
    TRY(ChangeVariableMtrrs(snapshot, {start, base + length - start, type}, address_bits));
  }
  TRY(ChangeFixedMtrrs(snapshot, {base, length, type}));
  WriteMtrrSnapshot(snapshot);
  return {};
}

}  // namespace lumvo::pei::inline lib
