// DxeLoaderPeim ends the PEI phase: it starts the DXE core or, on resume, the way back to the operating system.
#include "base/image/image.h"
#include "base/machine/hardware.h"
#include "base/memory/sizes.h"
#include "firmware_core/pei/dxe_loader/dxe_memory.h"
#include "pei/lib/hobs.h"
#include "uefi/ppi/dxe_ipl.h"
#include "uefi/ppi/load_file.h"
#include "uefi/ppi/markers.h"
#include "uefi/ppi/s3_resume.h"

namespace lumvo::firmware_core::pei::dxe_loader {
namespace {

using namespace lumvo::pei;

// The loop has no bound of its own: it ends with the first volume that holds a DXE core, or when
// FfsFindNextVolume fails past the last volume, and that error goes to the caller.
Result<EFI_PEI_FILE_HANDLE> FindDxeCore() {
  for (size_t instance = 0;; ++instance) {
    EFI_PEI_FV_HANDLE volume = nullptr;
    // Null makes the search begin at the volume's first file, so it has to be reset for each
    // volume.
    EFI_PEI_FILE_HANDLE file = nullptr;
    TRY(CallPei(&EFI_PEI_SERVICES::FfsFindNextVolume, instance, &volume));
    if (!EFI_ERROR(CallPei(&EFI_PEI_SERVICES::FfsFindNextFile, EFI_FV_FILETYPE_DXE_CORE, volume, &file))) return file;
  }
}

// Gives its entry point. A HOB tells the DXE core where it is.
Result<EFI_PHYSICAL_ADDRESS> LoadDxeCore() {
  const EFI_PEI_FILE_HANDLE file = TRY(FindDxeCore());
  const auto* loader = CallLocatePpi<EFI_PEI_LOAD_FILE_PPI>();
  EFI_PHYSICAL_ADDRESS address = 0;
  uint64_t size = 0;
  EFI_PHYSICAL_ADDRESS entry_point = 0;
  uint32_t authentication = 0;
  TRY(loader->LoadFile(loader, file, &address, &size, &entry_point, &authentication));
  EFI_FV_FILE_INFO info;
  TRY((*FetchPeiServices())->FfsGetFileInfo(file, &info));

  // The length covers whole pages, as memory is handed out in them: an image of 0x12345 bytes is
  // recorded as 0x13000.
  const EFI_HOB_MEMORY_ALLOCATION_MODULE module{.MemoryAllocationHeader = {.Name = EFI_HOB_MEMORY_ALLOC_MODULE_GUID,
                                                                           .MemoryBaseAddress = address,
                                                                           .MemoryLength = AlignUp(size, EFI_PAGE_SIZE),
                                                                           .MemoryType = EfiBootServicesCode},
                                                .ModuleName = info.FileName,
                                                .EntryPoint = entry_point};
  if (AddHob(module) == nullptr) return EFI_OUT_OF_RESOURCES;
  return entry_point;
}

// The stack comes before the page tables, which may mark it non-executable. The switch comes last
// because it does not return: a failure in an earlier step still reaches the caller on the old
// stack. The stack grows down, so it starts at the area's end.
Result<void> StartDxeCore(void* hob_list) {
  const EFI_PHYSICAL_ADDRESS entry_point = TRY(LoadDxeCore());
  const FixedArea stack = TRY(AllocateStack());
  TRY(MoveGdtToRam());
  TRY(SwitchToFullPageTables(stack));
  TRY(InstallMarkerPpi<EFI_PEI_END_OF_PEI_PHASE_PPI>());
  hardware::SwitchToNewStack(reinterpret_cast<hardware::StackEntry>(entry_point), hob_list, nullptr, stack.End());
}

// Outside S3 resume this returns only if the DXE core could not be started. On resume no DXE core
// is loaded.
EFI_STATUS LeavePei(const EFI_DXE_IPL_PPI*, const EFI_PEI_SERVICES**, void* hob_list) {
  if (CallGetBootMode() != BOOT_ON_S3_RESUME) return StartDxeCore(hob_list).Status();
  const auto* resume = CallLocatePpi<EFI_PEI_S3_RESUME2_PPI>();
  return resume == nullptr ? EFI_NOT_FOUND : resume->S3RestoreConfig2(resume);
}

constexpr EFI_DXE_IPL_PPI kLoader{LeavePei};
// PEI keeps the pointer to the descriptor, so it and kLoader need static storage.
constexpr EFI_PEI_PPI_DESCRIPTOR kDescriptor{kLastPpi, &EFI_DXE_IPL_PPI::kGuid, &kLoader};

}  // namespace

// Only publishes the PPI; the loading waits until the PEI core calls LeavePei.
IMAGE_ENTRY EFI_STATUS ImageEntry(EFI_PEI_FILE_HANDLE, const EFI_PEI_SERVICES**) {
  return CallInstallPpi(&kDescriptor);
}

}  // namespace lumvo::firmware_core::pei::dxe_loader
