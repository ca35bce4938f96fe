// Describes a directory entry to callers, and takes their changes to it.
#include "firmware_core/devices/fat/file_info.h"

#include "base/memory/sizes.h"
#include "firmware_core/devices/fat/timestamps.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

// A time that is handed back as it was read is no change, even where the stored one is not a real time.
bool AsksForChange(const EFI_TIME& wanted, const EFI_TIME& present) {
  const auto moment = [](const EFI_TIME& time) { return BytesOf(time).first(offsetof(EFI_TIME, Pad1)); };
  return !BytesEqual(moment(wanted), moment(EFI_TIME{})) && !BytesEqual(moment(wanted), moment(present));
}

}  // namespace

EFI_FILE_INFO DescribeEntry(const DirectoryEntry& entry, const Geometry& geometry) {
  const uint64_t size = entry.IsDirectory() ? 0 : entry.Size;
  return {
      .FileSize = size,
      .PhysicalSize = AlignUp(size, geometry.cluster_size),
      .CreateTime = DecodeTime(entry.Creation, entry.CreationHundredths),
      .LastAccessTime = DecodeTime({.Date = entry.AccessDate}),
      .ModificationTime = DecodeTime(entry.Modification),
      .Attribute = entry.Attributes & EFI_FILE_VALID_ATTR,
  };
}

Result<DirectoryEntry> ApplyDetails(DirectoryEntry entry, const EFI_FILE_INFO& info) {
  if ((info.Attribute & ~EFI_FILE_VALID_ATTR) != 0) return EFI_INVALID_PARAMETER;
  if (((info.Attribute & EFI_FILE_DIRECTORY) != 0) != entry.IsDirectory()) return EFI_ACCESS_DENIED;
  entry.Attributes = static_cast<uint8_t>((entry.Attributes & ~EFI_FILE_VALID_ATTR) | info.Attribute);
  if (AsksForChange(info.CreateTime, DecodeTime(entry.Creation, entry.CreationHundredths))) {
    entry.Creation = TRY(EncodeTime(info.CreateTime));
    entry.CreationHundredths = HundredthsOf(info.CreateTime);
  }
  if (AsksForChange(info.LastAccessTime, DecodeTime({.Date = entry.AccessDate}))) {
    entry.AccessDate = TRY(EncodeTime(info.LastAccessTime)).Date;
  }
  if (AsksForChange(info.ModificationTime, DecodeTime(entry.Modification))) {
    entry.Modification = TRY(EncodeTime(info.ModificationTime));
  }
  return entry;
}

}  // namespace lumvo::firmware_core::devices::fat
