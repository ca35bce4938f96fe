// The entry of TpmStartupPeim.
#include "base/image/image.h"
#include "firmware_core/pei/tpm_startup/startup.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE /*file*/, const EFI_PEI_SERVICES** /*services*/) {
  return lumvo::firmware_core::pei::tpm_startup::TpmStartupEntry();
}
