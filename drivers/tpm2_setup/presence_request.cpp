// The area must be the host's: the core calls it a device or knows nothing there, never memory of its own.
#include "drivers/tpm2_setup/presence_request.h"

#include "base/services/protocol.h"
#include "pcd/platform_io.h"
#include "uefi/pi/dxe_services.h"

namespace lumvo::drivers::tpm2_setup {
namespace {

bool IsHostArea(uint64_t address) {
  const auto services = FindConfigurationTable(EFI_DXE_SERVICES::kGuid);
  if (!services) return false;
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR descriptor{};
  const EFI_STATUS status =
      static_cast<const EFI_DXE_SERVICES*>(*services)->GetMemorySpaceDescriptor(address, &descriptor);
  if (status == EFI_NOT_FOUND) return true;
  if (EFI_ERROR(status)) return false;
  return descriptor.GcdMemoryType == EfiGcdMemoryTypeMemoryMappedIo ||
         descriptor.GcdMemoryType == EfiGcdMemoryTypeNonExistent;
}

}  // namespace

Result<tpm::PresenceArea> PresenceRequests::FindArea() {
  const FwCfg fw_cfg = pcd::InitFwCfgAccess();
  if (!fw_cfg.IsPresent()) return EFI_NOT_FOUND;
  const tpm::QemuTpmConfig config = TRY(tpm::ReadTpmConfig(fw_cfg));
  if (!IsHostArea(config.area_address)) return EFI_ACCESS_DENIED;
  const tpm::PresenceArea area(config.area_address);
  area.Initialise(config.tpm_version);
  return area;
}

uint32_t PresenceRequests::SubmitPpiRequest(uint32_t operation, uint32_t parameter) {
  if (!area_) {
    const Result<tpm::PresenceArea> found = FindArea();
    if (!found) return kPpiNoArea;
    area_ = *found;
  }
  area_->StoreRequest(operation, parameter);
  return kPpiStored;
}

}  // namespace lumvo::drivers::tpm2_setup
