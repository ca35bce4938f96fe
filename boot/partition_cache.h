// Finds a partition that a path names without its disk. A variable remembers where such partitions were last found.
#pragma once

#include "base/containers/function_view.h"
#include "boot/paths.h"

namespace lumvo::boot {

inline constexpr TerminatedText kPartitionCacheVariable = u"HDDP";
inline constexpr EFI_GUID kPartitionCacheVendor = "FAB7E9E1-39DD-4F2B-8408-E20E906CB6DE"_guid;

// What `resolve` makes of the partition's full path, for the first such path of which it can make something.
Result<DevicePath> ResolveOnPartition(const HARDDRIVE_DEVICE_PATH& partition,
                                      FunctionView<Result<DevicePath>(DevicePathView full_path)> resolve);

}  // namespace lumvo::boot
