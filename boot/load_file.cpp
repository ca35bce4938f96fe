// Asks a load-file device for the file that an option names, and keeps a whole disk that it hands over as a RAM disk.
#include "boot/load_file.h"

#include "base/memory/pages.h"
#include "base/services/protocol.h"
#include "boot/paths.h"
#include "boot/removable_media.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/load_file.h"
#include "uefi/protocol/ram_disk.h"

namespace lumvo::boot {
namespace {

// The load-file device on a path, if a RAM-disk node comes right behind it.
Result<PathMatch> LocateRamDiskOwner(DevicePathView path) {
  const PathMatch match = TRY(LocateDevicePath(EFI_LOAD_FILE_PROTOCOL::kGuid, path));
  if (FirstNodeAs<MEDIA_RAM_DISK_DEVICE_PATH>(match.remaining) == nullptr) return EFI_NOT_FOUND;
  return match;
}

// An earlier boot may have left the device a disk that could not be released; the one that is wanted is at `address`.
Result<DevicePath> FindRamDiskOf(EFI_HANDLE device, EFI_PHYSICAL_ADDRESS address) {
  const auto disks = TRY(HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid));
  for (EFI_HANDLE disk : disks) {
    const auto path = DevicePathOfHandle(disk);
    const auto owner = path ? LocateRamDiskOwner(*path) : EFI_NOT_FOUND;
    if (!owner || owner->handle != device) continue;
    const DevicePathNode node = owner->remaining.First();
    if (node.As<MEDIA_RAM_DISK_DEVICE_PATH>()->StartingAddr == address) return PathThrough(*path, node);
  }
  return EFI_NOT_FOUND;
}

// The memory is reserved, so that the operating system finds the disk still there.
Result<DevicePath> DownloadDisk(EFI_LOAD_FILE_PROTOCOL& loader, EFI_HANDLE device, DevicePathView file_path,
                                size_t size) {
  Pages memory = TRY(Pages::Allocate(size, EfiReservedMemoryType));
  TRY(loader.LoadFile(&loader, file_path.Raw(), true, &size, memory.View().data()));

  const auto disk = FindRamDiskOf(device, memory.Address());
  if (disk.Status() == EFI_NOT_FOUND) return EFI_NOT_FOUND;
  memory.Release();  // A disk uses it now, or may.
  TRY(disk.Status());

  auto file = FirstCandidate([&](TakeCandidate take) { return ResolveRemovableMediaFile(*disk, take); });
  if (!file) ReleaseRamDisk(*disk);
  return file;
}

bool MayDifferInContent(DevicePathNode first, DevicePathNode second) {
  const uint8_t kind = first.SubType();
  return first.Type() == MESSAGING_DEVICE_PATH && second.Is(MESSAGING_DEVICE_PATH, kind) &&
         (kind == MSG_IPv4_DP || kind == MSG_IPv6_DP || kind == MSG_URI_DP);
}

DevicePathView SkipNameServers(DevicePathView path) {
  return !path.empty() && path.First().Is(MESSAGING_DEVICE_PATH, MSG_DNS_DP) ? path.After(path.First()) : path;
}

bool NameSameNetworkDevice(DevicePathView first, DevicePathView second) {
  while (!first.empty() && !second.empty()) {
    if (first.First() != second.First()) {
      first = SkipNameServers(first);
      second = SkipNameServers(second);
      if (first.empty() || second.empty() || !MayDifferInContent(first.First(), second.First())) return false;
    }
    first = first.After(first.First());
    second = second.After(second.First());
  }
  return first.empty() && second.empty();
}

}  // namespace

Result<DevicePath> ResolveLoadFileBootPath(DevicePathView file_path, EFI_HANDLE device) {
  auto& loader = *TRY(ProtocolOn<EFI_LOAD_FILE_PROTOCOL>(device));
  size_t size = 0;
  const EFI_STATUS answer = loader.LoadFile(&loader, file_path.Raw(), true, &size, nullptr);
  if (answer == EFI_WARN_FILE_SYSTEM) return DownloadDisk(loader, device, file_path, size);
  if (answer != EFI_BUFFER_TOO_SMALL) return EFI_NOT_FOUND;
  // Only now: a network device puts the address and the URI that it has just learnt into its path.
  return CloneDevicePath(TRY(DevicePathOfHandle(device)));
}

Result<EFI_HANDLE> FindMatchingLoadFileDevice(DevicePathView file_path) {
  const auto devices = TRY(HandlesWith(EFI_LOAD_FILE_PROTOCOL::kGuid));
  for (EFI_HANDLE device : devices) {
    const auto path = DevicePathOfHandle(device);
    if (path && NameSameNetworkDevice(*path, file_path)) return device;
  }
  return EFI_NOT_FOUND;
}

Result<DevicePath> RamDiskPathOfLoadFile(DevicePathView path) {
  return PathThrough(path, TRY(LocateRamDiskOwner(path)).remaining.First());
}

void ReleaseRamDisk(DevicePathView disk) {
  const auto* provider = FindProtocolInterface<EFI_RAM_DISK_PROTOCOL>();
  const auto* node = disk.empty() ? nullptr : disk.Last().As<MEDIA_RAM_DISK_DEVICE_PATH>();
  if (provider == nullptr || node == nullptr || EFI_ERROR(provider->Unregister(disk.Raw()))) return;
  Ignore(BootServices().FreePages(node->StartingAddr, PagesFor(node->EndingAddr - node->StartingAddr + 1)));
}

void ReleaseRamDiskUnder(DevicePathView file) {
  if (const auto disk = RamDiskPathOfLoadFile(file)) ReleaseRamDisk(*disk);
}

}  // namespace lumvo::boot
