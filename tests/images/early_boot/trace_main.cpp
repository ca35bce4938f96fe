// Says that it runs, by the first field of its file's name, and installs a PPI of that name for others to wait for.
#include "pei/lib/services.h"
#include "tests/images/early_boot/report.h"

IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE file, const EFI_PEI_SERVICES** services) {
  using namespace lumvo;
  EFI_FV_FILE_INFO info;
  TRY((*services)->FfsGetFileInfo(file, &info));
  tests::Report("module %x\n", info.FileName.Data1);
  const EFI_GUID* name = TRY(pei::NewInPool<EFI_GUID>(info.FileName));
  return pei::CallInstallPpi(TRY(pei::NewInPool<EFI_PEI_PPI_DESCRIPTOR>(pei::kLastPpi, name, nullptr)));
}
