// Looks a leaf up, and mends the fields that depend on the processor or on its present state.
#include "pei/lib/snp_cpuid.h"

#include <algorithm>

namespace lumvo::pei::inline lib {
namespace {

using Entries = std::span<const SnpCpuidEntry>;

constexpr uint32_t kCpuidCacheTopology = 0x8000001D;
constexpr uint32_t kCpuidProcessorTopology = 0x8000001E;
constexpr uint32_t kLeavesWithSubleaves = 0x8115A890;

constexpr uint32_t kEbxApicId = 0xFF000000;
constexpr uint32_t kEdxApic = Bit(9);
constexpr uint32_t kEcxOsUsesXsave = Bit(27);
constexpr uint32_t kEcxOsUsesProtectionKeys = Bit(4);
constexpr uint32_t kEaxCompactedSaves = Bit(1) | Bit(3);
constexpr uint32_t kUnitIdentifier = 0xFF;

constexpr uint32_t kSupervisorStatesMsr = 0xDA0;
constexpr uint64_t kLegacyStates = Bit(0) | Bit(1);
constexpr uint32_t kLegacyAreaSize = 576;

bool HasSubleaves(uint32_t leaf) {
  return leaf == kCpuidCacheTopology || (leaf < 32 && (kLeavesWithSubleaves & Bit(leaf)) != 0);
}

void TakeBits(uint32_t& value, uint32_t bits, uint32_t source) { value = (value & ~bits) | (source & bits); }

Result<uint32_t> SaveAreaSize(Entries entries, uint64_t states, bool compacted) {
  uint32_t size = kLegacyAreaSize;
  uint64_t missing = states & ~kLegacyStates;
  for (const SnpCpuidEntry& entry : entries) {
    if (entry.leaf != kCpuidExtendedState || entry.subleaf >= 64 || (missing & Bit(entry.subleaf)) == 0) continue;
    missing &= ~Bit(entry.subleaf);
    size = compacted ? size + entry.answer.eax : std::max(size, entry.answer.eax + entry.answer.ebx);
  }
  if (missing != 0) return EFI_UNSUPPORTED;
  return size;
}

Result<void> AdjustExtendedState(CpuidResult& answer, Entries entries, const CpuidRequest& request) {
  if (request.subleaf == 0) answer.ebx = TRY(SaveAreaSize(entries, request.xcr0, false));
  if (request.subleaf == 1) {
    if ((answer.eax & kEaxCompactedSaves) == 0) return EFI_UNSUPPORTED;
    answer.ebx = TRY(SaveAreaSize(entries, request.xcr0 | ReadModelSpecificRegister(kSupervisorStatesMsr), true));
  }
  return {};
}

}  // namespace

Result<CpuidResult> AnswerFromCpuidPage(const SnpCpuidPage& page, const CpuidRequest& request,
                                        FunctionView<Result<CpuidResult>()> ask_host) {
  const Entries entries = std::span(page.entries).first(std::min<size_t>(page.count, page.entries.size()));
  const auto found = std::ranges::find_if(entries, [&request](const SnpCpuidEntry& entry) {
    return entry.leaf == request.leaf && (!HasSubleaves(request.leaf) || entry.subleaf == request.subleaf);
  });
  if (found == entries.end()) return CpuidResult{};

  CpuidResult answer = found->answer;
  switch (request.leaf) {
    case kCpuidFeatures: {
      const CpuidResult host = TRY(ask_host());
      TakeBits(answer.ebx, kEbxApicId, host.ebx);
      TakeBits(answer.edx, kEdxApic, host.edx);
      if ((request.cr4 & kCr4OsUsesXsave) == 0) answer.ecx &= ~kEcxOsUsesXsave;
      break;
    }
    case kCpuidMoreFeatures:
      TakeBits(answer.ecx, kEcxOsUsesProtectionKeys, (request.cr4 & kCr4ProtectionKeys) != 0 ? UINT32_MAX : 0);
      break;
    case kCpuidTopology: answer.edx = TRY(ask_host()).edx; break;
    case kCpuidExtendedState: TRY(AdjustExtendedState(answer, entries, request)); break;
    case kCpuidProcessorTopology: {
      const CpuidResult host = TRY(ask_host());
      answer.eax = host.eax;
      TakeBits(answer.ebx, kUnitIdentifier, host.ebx);
      TakeBits(answer.ecx, kUnitIdentifier, host.ecx);
      break;
    }
    default: break;
  }
  return answer;
}

}  // namespace lumvo::pei::inline lib
