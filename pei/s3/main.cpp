// The entry of S3WakePeim.
#include "base/image/image.h"
#include "pei/s3/resume.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE /*file*/, const EFI_PEI_SERVICES** /*services*/) {
  return lumvo::pei::s3::S3WakeEntry();
}
