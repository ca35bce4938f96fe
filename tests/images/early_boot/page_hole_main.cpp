// Asks for a page hole, and reads around it and in it once ProcessorSetupPeim has run.
#include "base/memory/sizes.h"
#include "pei/lib/hobs.h"
#include "tests/images/early_boot/report.h"
#include "uefi/lumvo/platform_state.h"
#include "uefi/ppi/mp_services.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kHole = 32 * kMiB;

EFI_STATUS ReadPages(const EFI_PEI_SERVICES**, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  for (const uint64_t address : {kHole - EFI_PAGE_SIZE, kHole + EFI_PAGE_SIZE, uint64_t{kHole}}) {
    Ignore(uint8_t{*PointerAt<volatile uint8_t>(address)});
    Report("read %x\n", address);
  }
  return EFI_SUCCESS;
}

constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotify{
    EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &EFI_PEI_MP_SERVICES_PPI::kGuid,
    ReadPages};

}  // namespace

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES**) {
  pei::AddGuidHobCopy(PageHoleHob{.Base = kHole, .Size = EFI_PAGE_SIZE});
  return pei::CallNotifyPpi(&kNotify);
}

}  // namespace lumvo::tests
