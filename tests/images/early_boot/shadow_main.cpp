// Asks to run again from permanent memory, and says each time where it runs.
#include "pei/lib/services.h"
#include "tests/images/early_boot/report.h"
#include "uefi/lumvo/fixed_areas.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE file, const EFI_PEI_SERVICES** services) {
  const bool in_place = reinterpret_cast<uintptr_t>(ImageEntry) < kPeiVolumeArea.End();
  lumvo::tests::Report("shadow %a: %r\n", in_place ? "in place" : "copied", (*services)->RegisterForShadow(file));
  return EFI_SUCCESS;
}
