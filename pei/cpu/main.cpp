// The entry of ProcessorSetupPeim.
#include "base/image/image.h"
#include "pei/cpu/processor_setup.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE /*file*/, const EFI_PEI_SERVICES** /*services*/) {
  return lumvo::pei::cpu::ProcessorSetupEntry();
}
