// The entry of MachineBringUpPeim.
#include "base/image/image.h"
#include "pei/platform/bring_up.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE /*file*/, const EFI_PEI_SERVICES** /*services*/) {
  return lumvo::pei::platform::VmPlatformEntry();
}
