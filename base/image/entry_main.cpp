// The entry point of applications and drivers.
#include "base/image/image.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_HANDLE handle, EFI_SYSTEM_TABLE* system_table) {
  lumvo::BindImage(handle, system_table);
  return lumvo::Main();
}
