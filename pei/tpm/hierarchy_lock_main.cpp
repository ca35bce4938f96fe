// The entry of TpmHierarchyLockPeim.
#include "base/image/image.h"
#include "pei/tpm/modules.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE /*file*/, const EFI_PEI_SERVICES** /*services*/) {
  return lumvo::pei::tpm::TpmHierarchyLockEntry();
}
