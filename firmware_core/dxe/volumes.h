// The firmware volumes that the PEI phase has handed over, each behind the Firmware Volume 2 protocol.
#pragma once

#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "base/device_path/device_path.h"
#include "base/formats/firmware_volume.h"
#include "base/formats/sections.h"
#include "base/services/adapter.h"
#include "uefi/protocol/firmware_volume2.h"

namespace lumvo::firmware_core::dxe {

// A section's data, with the memory that it had to be unpacked into, if it was packed.
struct FoundSection : SectionContents {
  Vector<Buffer> unpacked;
};

class Volume : public Implements<Volume, EFI_FIRMWARE_VOLUME2_PROTOCOL>, public ListNode<> {
 public:
  static constexpr uint64_t kSignature = "FVOL"_signature;

  // Gives the volume a handle and a place in All, for good.
  static Result<void> Publish(Bytes bytes);
  static const List<Volume>& All();

  explicit Volume(const FirmwareVolume& format);

  std::span<const FirmwareFile> Files() const { return files_; }
  const FirmwareFile* FindFile(const EFI_GUID& name) const;
  Result<FoundSection> FindSection(const FirmwareFile& file, EFI_SECTION_TYPE type, size_t instance = 0) const;
  Result<DevicePath> PathOf(const FirmwareFile& file) const;

  Result<void> GetVolumeAttributes(EFI_FV_ATTRIBUTES& attributes) const;
  EFI_STATUS ReadFile(const EFI_GUID& name, void** buffer, size_t& size, EFI_FV_FILETYPE& type,
                      EFI_FV_FILE_ATTRIBUTES& attributes, uint32_t& authentication) const;
  EFI_STATUS ReadSection(const EFI_GUID& name, EFI_SECTION_TYPE type, size_t instance, void*& buffer, size_t& size,
                         uint32_t& authentication) const;
  Result<void> GetNextFile(void* key, EFI_FV_FILETYPE& type, EFI_GUID& name, EFI_FV_FILE_ATTRIBUTES& attributes,
                           size_t& size) const;

 private:
  FirmwareVolume format_;
  DevicePath path_;
  Vector<FirmwareFile> files_;  // Without pad files.
};

}  // namespace lumvo::firmware_core::dxe
