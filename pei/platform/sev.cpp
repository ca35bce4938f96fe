// Validates low RAM, gives every possible processor a GHCB, and publishes the guest's settings.
#include "pei/platform/sev.h"

#include <algorithm>

#include "base/machine/guest.h"
#include "pei/lib/encryption.h"
#include "pei/lib/ghcb.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/platform/layout.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::pei::platform {
namespace {

constexpr Window kValidatedAtReset{kResetPageTablesArea.base, 0x1810000 - kResetPageTablesArea.base};
constexpr uint32_t kEncryptedGuestPolicy = 4;

// The pages of one processor.
struct GhcbPair {
  Ghcb shared;
  uint8_t companion[EFI_PAGE_SIZE];
};

uint64_t AskHypervisorFeatures() {
  GhcbExchange exchange;
  if (exchange.Exit(GhcbExitCode::kHypervisorFeatures)) RequestTermination();
  return exchange.Peek(GhcbField::kExitInformation2);
}

void Validate(uint64_t start, uint64_t end) {
  if (start < end) ChangePageState(start, PagesFor(end - start), PageState::kPrivate, LargePages::kWhereTheyFit);
}

// Validating takes long, so the RAM above 4 GiB is left to whoever wants it.
void AcceptLowMemory() {
  for (auto& resource : Hobs<EFI_HOB_RESOURCE_DESCRIPTOR>(CallGetHobList())) {
    if (resource.ResourceType != EFI_RESOURCE_SYSTEM_MEMORY) continue;
    const Window ram{resource.PhysicalStart, resource.ResourceLength};
    if (ram.base >= k4GiB) {
      resource.ResourceType = EFI_RESOURCE_MEMORY_UNACCEPTED;
      continue;
    }
    Validate(ram.base, std::min(ram.End(), kValidatedAtReset.base));
    Validate(std::max(ram.base, kValidatedAtReset.End()), ram.End());
  }
}

template <class T>
Result<std::span<T>> AllocateInPages(EFI_MEMORY_TYPE type, size_t count) {
  const EFI_PHYSICAL_ADDRESS address = CallAllocatePages(type, PagesFor(count * sizeof(T)));
  if (address == 0) return EFI_OUT_OF_RESOURCES;
  return std::span(PointerAt<T>(address), count);
}

// Gives the boot processor's GHCB.
Result<uint64_t> BuildGhcbArea(size_t processor_count) {
  const auto area = TRY(AllocateInPages<GhcbPair>(EfiReservedMemoryType, processor_count));
  for (GhcbPair& pair : area) TRY(SetPageEncryption(AddressOf(&pair.shared), PageState::kShared));
  MemoryZero(MutableBytesOf(area));
  StorePcd(kPcdGhcbBase, AddressOf(area.data()));
  StorePcd(kPcdGhcbSize, area.size_bytes());
  const auto backups = TRY(AllocateInPages<Ghcb>(EfiBootServicesData, processor_count));
  for (size_t index = 0; index < processor_count; ++index)
    GhcbCompanion::Of(area[index].shared).backup = &backups[index];
  return AddressOf(area.data());
}

// The reset code's table may lie in flash, which the processor must not need while it enters the #VC handler.
Result<void> MoveGdtToRam() {
  hardware::DescriptorTable gdt = hardware::ReadGdtRegister();
  const auto copy = TRY(AllocateInPages<uint8_t>(EfiBootServicesData, gdt.limit + 1));
  MemoryMove(copy, BytesAt(PointerAt(gdt.base), copy.size()));
  gdt.base = AddressOf(copy.data());
  hardware::WriteGdtRegister(gdt);
  return {};
}

Result<void> SetUpEncryptedState(size_t processor_count, bool snp) {
  StorePcd(kPcdSevEsActive, true);
  const uint64_t ghcb = TRY(BuildGhcbArea(processor_count));
  if (snp) RegisterGhcb(ghcb);
  WriteModelSpecificRegister(kGhcbMsr, ghcb);
  TRY(SetPageEncryption(kResetGhcbArea.base, PageState::kPrivate));
  return MoveGdtToRam();
}

}  // namespace

void SetUpMemoryEncryption(const PlatformStateHob& state) {
  if (!IsSevGuest()) return;
  const bool snp = IsSevSnpGuest();
  if (snp) {
    StorePcd(kPcdHypervisorFeatures, AskHypervisorFeatures());
    AcceptLowMemory();
  }
  StorePcd(kPcdEncryptionMask, EncryptionMask());
  StorePcd(kPcdEncryptedGuestPolicy, kEncryptedGuestPolicy);
  if (state.SevEsActive && !SetUpEncryptedState(state.MaxCpuCount, snp)) RequestTermination();
  StorePcd(kPcdConfidentialGuestKind, snp ? kSevSnpGuestKind : state.SevEsActive ? kSevEsGuestKind : kSevGuestKind);
}

}  // namespace lumvo::pei::platform
