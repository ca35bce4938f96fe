// Starts the DXE core, and the parts that are linked into its image.
#include "firmware_core/dxe/core.h"

#include "base/device_path/handles.h"
#include "base/formats/hob_list.h"
#include "base/services/protocol.h"
#include "firmware_core/dxe/address_space.h"
#include "firmware_core/dxe/dispatcher.h"
#include "firmware_core/dxe/images.h"
#include "firmware_core/dxe/priority.h"
#include "firmware_core/dxe/tables.h"
#include "firmware_core/dxe/volumes.h"

namespace lumvo::firmware_core::dxe {
namespace {

constinit MutableBytes core_memory;

// A damaged volume is left out.
void PublishVolumes(void* hob_list) {
  for (const auto& hob : Hobs<EFI_HOB_FIRMWARE_VOLUME>(hob_list)) {
    Ignore(Volume::Publish(BytesAt(PointerAt(hob.BaseAddress), hob.Length)));
  }
}

MutableBytes FindCoreMemory(void* hob_list) {
  for (const auto& hob : Hobs<EFI_HOB_MEMORY_ALLOCATION_MODULE>(hob_list)) {
    const auto& allocation = hob.MemoryAllocationHeader;
    if (allocation.Name != EFI_HOB_MEMORY_ALLOC_MODULE_GUID) continue;
    return MutableBytesAt(PointerAt(allocation.MemoryBaseAddress), allocation.MemoryLength);
  }
  return {};
}

Result<DevicePath> FindCorePath() {
  for (const Volume& volume : Volume::All()) {
    for (const FirmwareFile& file : volume.Files()) {
      if (file.type == EFI_FV_FILETYPE_DXE_CORE) return volume.PathOf(file);
    }
  }
  return EFI_NOT_FOUND;
}

Result<void> InstallPart(const Part& part) {
  const DevicePath path = TRY(BuildPathToFile(nullptr, part.name));
  return part.install(TRY(AddResidentImage(ImageHandle(), path, core_memory)));
}

}  // namespace

Result<void> StartServices(Platform& machine, void* hob_list) {
  platform = &machine;
  AdoptAddressSpace(hob_list);
  BindImage(nullptr, TRY(MakeSystemTable()));
  return {};
}

Result<void> StartImageServices(void* hob_list) {
  PublishVolumes(hob_list);
  core_memory = FindCoreMemory(hob_list);
  const DevicePath path = TRY(FindCorePath());
  BindImage(TRY(AddResidentImage(nullptr, path, core_memory)), &SystemTable());
  TRY(InstallForGood(ImageHandle(), {&RuntimeRegistry()}));
  TRY(InstallConfigurationTable(&EFI_HOB_LIST_GUID, hob_list));
  TRY(InstallDxeServices());
  TRY(DiscoverDrivers());
  RestoreTpl(TPL_APPLICATION);
  return {};
}

void InstallParts(std::span<const Part> parts) {
  for (const Part& part : parts) Ignore(InstallPart(part));
}

}  // namespace lumvo::firmware_core::dxe
