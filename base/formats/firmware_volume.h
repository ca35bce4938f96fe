// Finds the files of a firmware volume. Nothing here allocates, and nothing leaves the volume's bytes.
#pragma once

#include <optional>

#include "base/memory/bytes.h"
#include "uefi/pi/firmware_file.h"
#include "uefi/pi/firmware_volume.h"

namespace lumvo::inline base {

inline constexpr size_t kFileAlignment = 8;

struct FirmwareFile {
  EFI_GUID name;
  EFI_FV_FILETYPE type;
  EFI_FV_FILE_ATTRIBUTES attributes;
  Bytes whole;  // With the header.
  Bytes data;
};

// The sum of the bytes, or of the 16-bit words, without its carries.
uint8_t ByteSum(Bytes bytes);
uint16_t WordSum(Bytes bytes);

class FirmwareVolume {
 public:
  // The volume at the start of the bytes. EFI_VOLUME_CORRUPTED without the signature, or when it does not fit.
  static Result<FirmwareVolume> Parse(Bytes bytes);

  // For a volume whose length was checked before, or is vouched for by whoever placed it.
  static Result<FirmwareVolume> At(const void* header);

  Bytes Whole() const { return bytes_; }
  EFI_FIRMWARE_VOLUME_HEADER Header() const { return Load<EFI_FIRMWARE_VOLUME_HEADER>(bytes_); }
  EFI_GUID Name() const;  // Zero without an extended header.
  uint8_t ErasedByte() const;

  // What the extended header says is in use, or else the whole length.
  size_t UsedSize() const;

  // The address must be a multiple of this, unless the alignment is weak.
  uint64_t Alignment() const;
  bool IsVolumeAligned() const;

  // Whether large files and sections count; at first they do in the third file system only.
  bool ServesFfs3() const { return serves_ffs3_; }
  void SetServesFfs3(bool serves) { serves_ffs3_ = serves; }

  // The valid files in order, pad files included. A damaged file ends the walk.
  std::optional<FirmwareFile> FirstFile() const;
  std::optional<FirmwareFile> FileAfter(const FirmwareFile& file) const;
  std::optional<FirmwareFile> FindFile(const EFI_GUID& name) const;

  // The valid file whose header an earlier walk found; its checksums are not computed again.
  std::optional<FirmwareFile> FileAt(const void* header) const;

 private:
  explicit FirmwareVolume(Bytes bytes);

  Bytes ExtendedHeader() const;
  EFI_FFS_FILE_STATE StateOf(const EFI_FFS_FILE_HEADER& header) const;
  std::optional<FirmwareFile> ParseFile(uint64_t offset) const;
  std::optional<FirmwareFile> ValidFileFrom(uint64_t offset) const;

  Bytes bytes_;
  bool serves_ffs3_;
};

}  // namespace lumvo::inline base
