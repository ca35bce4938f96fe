// Finds the default boot file on each volume below a device, after a read that makes the drive notice a new medium.
#include "boot/removable_media.h"

#include "base/device_path/handles.h"
#include "base/memory/pages.h"
#include "base/services/protocol.h"
#include "uefi/load_option.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/file.h"

namespace lumvo::boot {
namespace {

// A read is what makes a drive notice that its medium was changed. Pages meet any alignment that it may ask for.
Result<void> RefreshMedium(DevicePathView device) {
  EFI_HANDLE handle = TRY(LocateDevicePath(EFI_BLOCK_IO_PROTOCOL::kGuid, device)).handle;
  Ignore(BootServices().ConnectController(handle, nullptr, nullptr, true));
  auto* disk = TRY(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle));
  const Pages block = TRY(Pages::Allocate(disk->Media->BlockSize));
  return disk->ReadBlocks(disk, disk->Media->MediaId, 0, block.View().size(), block.View().data());
}

bool OfferDefaultFile(EFI_HANDLE volume, TakeCandidate take) {
  return Offer(BuildPathToFile(volume, EFI_REMOVABLE_MEDIA_FILE_NAME), take);
}

}  // namespace

bool ResolveRemovableMediaFile(DevicePathView device, TakeCandidate take) {
  if (const auto volume = LocateDevicePath(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid, device)) {
    return OfferDefaultFile(volume->handle, take);
  }
  Ignore(RefreshMedium(device));
  const auto volumes = HandlesWith(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL::kGuid);
  return volumes && std::any_of(volumes->begin(), volumes->end(), [&](EFI_HANDLE volume) {
           const auto path = DevicePathOfHandle(volume);
           return path && path->StartsWith(device) && OfferDefaultFile(volume, take);
         });
}

}  // namespace lumvo::boot
