// Reports what the PEI phase has come to when the DXE loader ends it. Then it ends QEMU.
#include "base/memory/sizes.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "tests/images/early_boot/report.h"
#include "uefi/lumvo/fixed_areas.h"
#include "uefi/lumvo/platform_state.h"
#include "uefi/ppi/markers.h"
#include "uefi/ppi/reset_stage.h"

namespace lumvo::tests {
namespace {

using namespace pei;

struct DeviceTreeHeader {
  uint32_t magic;  // Both are big-endian.
  uint32_t size;
};

// The reset code's PPI lies in its stack frame. Only the copy of that frame may be reached now.
void ReportResetCodePpi() {
  using Ppi = EFI_PEI_CORE_FV_LOCATION_PPI;
  constexpr size_t kFrameWords = 64;
  const auto* original = PointerAt<uint64_t>(kTemporaryRamArea.End()) - kFrameWords;
  const auto* copy = PointerAt<uint64_t>(AlignUp(AddressOf(CallLocatePpi<Ppi>()), EFI_PAGE_SIZE)) - kFrameWords;
  size_t overwritten = 0;
  for (size_t word = 0; word < kFrameWords; ++word) {
    const bool was_corrected = original[word] - kTemporaryRamArea.base < kTemporaryRamArea.size;
    overwritten += !was_corrected && copy[word] != original[word];
  }
  MemoryZero(MutableBytesAt(PointerAt(kTemporaryRamArea.base), kTemporaryRamArea.size));
  Report("reset code's PPI: %p, %d words overwritten\n", CallLocatePpi<Ppi>()->PeiCoreFvLocation, overwritten);
}

EFI_STATUS OnEndOfPei(const EFI_PEI_SERVICES**, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  ReportResetCodePpi();
  Report("host bridge: %x\n", LoadPcd(kPcdHostBridgeId));
  if (const auto* hob = FindGuidHob<DeviceTreeHob>()) {
    const auto& tree = *PointerAt<DeviceTreeHeader>(hob->Address);
    Report("device tree: %x, %d bytes\n", std::byteswap(tree.magic), std::byteswap(tree.size));
  }
  EndQemu();
  return EFI_SUCCESS;
}

constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotify{kLastCallback, &EFI_PEI_END_OF_PEI_PHASE_PPI::kGuid, OnEndOfPei};

}  // namespace

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES**) { return CallNotifyPpi(&kNotify); }

}  // namespace lumvo::tests
