// Looks for a partition on the disks that the cache remembers, then on every disk, and moves the one it finds to the
// front of the cache.
#include "boot/partition_cache.h"

#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "boot/connect.h"
#include "boot/consoles.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::boot {
namespace {

constexpr size_t kMostCachedPaths = 12;
constexpr uint32_t kCacheAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;

PathInstances ReadCache() {
  auto cache = ReadPathInstances(kPartitionCacheVariable, kPartitionCacheVendor);
  if (cache.Status() == EFI_INVALID_PARAMETER) Ignore(DeleteVariable(kPartitionCacheVariable, kPartitionCacheVendor));
  return std::move(cache).value_or(PathInstances());
}

// The path may be one of the cache's own.
Result<void> PromoteCachedPartitionPath(DevicePathView path, PathInstances& cache) {
  if (!cache.empty() && cache.front().View() == path) return {};
  DevicePath newest = TRY(CloneDevicePath(path));
  RemoveDevicePathInstances(cache, newest);
  TRY(cache.Insert(0, std::move(newest)));
  cache.Truncate(kMostCachedPaths);
  return WritePathInstances(kPartitionCacheVariable, kPartitionCacheVendor, kCacheAttributes, cache);
}

}  // namespace

Result<DevicePath> ResolveOnPartition(const HARDDRIVE_DEVICE_PATH& partition,
                                      FunctionView<Result<DevicePath>(DevicePathView)> resolve) {
  PathInstances cache = ReadCache();
  const auto resolve_and_remember = [&](DevicePathView path) {
    auto resolved = resolve(path);
    if (resolved) Ignore(PromoteCachedPartitionPath(path, cache));
    return resolved;
  };

  for (const DevicePath& cached : cache) {
    if (!DevicePathHasPartition(partition, cached) || !ConnectByDevicePath(cached)) continue;
    if (auto resolved = resolve_and_remember(cached)) return resolved;
  }

  Ignore(ConnectEveryController());
  const auto disks = TRY(HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid));
  for (EFI_HANDLE disk : disks) {
    const auto installed = DevicePathOfHandle(disk);
    if (!installed || !DevicePathHasPartition(partition, *installed)) continue;
    const DevicePath path = TRY(CloneDevicePath(*installed));  // Resolving may reconnect the disk.
    if (auto resolved = resolve_and_remember(path)) return resolved;
  }
  return EFI_NOT_FOUND;
}

}  // namespace lumvo::boot
