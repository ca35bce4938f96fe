// Does at ready-to-boot what TpmHierarchyLockPeim does on resume.
#include "firmware_core/tpm/hierarchy_lock.h"

#include "base/services/event.h"
#include "base/tpm/commands.h"
#include "pcd/client.h"

namespace lumvo::firmware_core::tpm {
namespace {

using lumvo::tpm::Transport;
using pcd::ReadPcd;

// A driver may have given up the locality that the probe took.
Result<void> Lock() {
  const Transport transport =
      TRY(Transport::Open(TpmInterface{ReadPcd(kPcdTpmInterface)}, ReadPcd(kPcdTpmCrbIdleBypass) != 0));
  TRY(transport.RequestLocality0());
  ProtectPlatformHierarchy(transport);
  return {};
}

void OnReadyToBoot(EFI_EVENT event, void* /*context*/) {
  if (Lock()) Ignore(BootServices().CloseEvent(event));
}

}  // namespace

Result<void> InstallHierarchyLock(EFI_HANDLE /*image*/) {
  if (ReadPcd(kPcdTpmInstance) != Tpm20InstanceGuid) return {};
  TRY(Event::CreateInGroup(EFI_EVENT_GROUP_READY_TO_BOOT, TPL_CALLBACK, {OnReadyToBoot})).Release();
  return {};
}

}  // namespace lumvo::firmware_core::tpm
