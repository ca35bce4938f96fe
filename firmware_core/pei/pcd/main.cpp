// The entry of PcdAccessPeim, the first module to run. Its file holds the PEI image as a raw section.
#include "base/image/image.h"
#include "firmware_core/pei/pcd/pcd_access.h"
#include "pcd/image_format.h"
#include "pei/lib/fatal.h"
#include "pei/lib/services.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE file, const EFI_PEI_SERVICES** services) {
  using namespace lumvo;
  void* section = nullptr;
  if (EFI_ERROR((*services)->FfsFindSectionData(services, EFI_SECTION_RAW, file, &section))) pei::StopMachine();
  const auto header = Load<pcd::PcdDatabaseImage>(BytesAt(section, sizeof(pcd::PcdDatabaseImage)));
  if (!firmware_core::pei::pcd::InstallPcdAccess(BytesAt(section, header.length))) pei::StopMachine();
  return EFI_SUCCESS;
}
