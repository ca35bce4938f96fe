// The CPUID leaves and bits behind the processor's features.
#include "base/machine/processor.h"

namespace lumvo::inline base {
namespace {

constexpr uint32_t kCpuidTdx = 0x21;
constexpr uint32_t kCpuidExtended = 0x80000000;
constexpr uint32_t kCpuidExtendedFeatures = 0x80000001;
constexpr uint32_t kCpuidAddressSizes = 0x80000008;

constexpr uint32_t kEdxPhysicalAddressExtension = Bit(6);
constexpr uint32_t kEdxFlushLine = Bit(19);
constexpr uint32_t kEdxNoExecutePages = Bit(20);
constexpr uint32_t kEdxGigabytePages = Bit(26);
constexpr uint32_t kEcxRandomNumbers = Bit(30);
constexpr uint32_t kEcxHypervisor = Bit(31);
constexpr uint64_t kEferLongModeActive = Bit(10);
constexpr AsciiText kTdxSignature = "IntelTDX    ";

}  // namespace

CpuidResult QueryCpuidIfPresent(uint32_t leaf) {
  return leaf <= QueryCpuid(leaf & kCpuidExtended).eax ? QueryCpuid(leaf) : CpuidResult{};
}

unsigned ProcessorAddressBits() {
  const auto bits = static_cast<unsigned>(BitField(QueryCpuidIfPresent(kCpuidAddressSizes).eax, 7, 0));
  return bits == 0 ? kDefaultAddressBits : bits;
}

bool HasPhysicalAddressExtension() { return (QueryCpuid(kCpuidFeatures).edx & kEdxPhysicalAddressExtension) != 0; }

bool HasGigabytePages() { return (QueryCpuidIfPresent(kCpuidExtendedFeatures).edx & kEdxGigabytePages) != 0; }

bool HasNoExecutePages() { return (QueryCpuidIfPresent(kCpuidExtendedFeatures).edx & kEdxNoExecutePages) != 0; }

bool HasRandomNumbers() { return (QueryCpuid(kCpuidFeatures).ecx & kEcxRandomNumbers) != 0; }

bool IsLongModeActive() { return (ReadModelSpecificRegister(kEferMsr) & kEferLongModeActive) != 0; }

bool IsTdxGuestByCpuid() {
  return CpuidText(QueryCpuid(kCpuidVendor)).View() == kTdxProcessorVendor &&
         (QueryCpuid(kCpuidFeatures).ecx & kEcxHypervisor) != 0 &&
         CpuidText(QueryCpuidIfPresent(kCpuidTdx)).View() == kTdxSignature;
}

void EnableCaches() {
  hardware::WriteBackAndInvalidateCaches();
  WriteCr0(ReadCr0() & ~(kCr0CacheDisable | kCr0NotWriteThrough));
}

void DisableCaches() {
  WriteCr0((ReadCr0() | kCr0CacheDisable) & ~kCr0NotWriteThrough);
  hardware::WriteBackAndInvalidateCaches();
}

void FlushCacheRange(uint64_t base, uint64_t size) {
  const CpuidResult features = QueryCpuid(kCpuidFeatures);
  const uint64_t line_size = BitField(features.ebx, 15, 8) * sizeof(uint64_t);
  if ((features.edx & kEdxFlushLine) == 0 || line_size == 0) return hardware::WriteBackAndInvalidateCaches();
  for (uint64_t line = base - base % line_size; line < base + size; line += line_size) hardware::FlushCacheLine(line);
}

}  // namespace lumvo::inline base
