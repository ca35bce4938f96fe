// A disk image behind Block I/O.
#pragma once

#include <vector>

#include "base/device_path/device_path.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::tests {

// An empty FAT volume of that size, as mkfs.fat makes it with these further arguments.
std::vector<uint8_t> EmptyFatVolume(size_t size, const std::string& arguments = "");

class FakeDisk : public Implements<FakeDisk, EFI_BLOCK_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "DISK"_signature;

  // Its device path is PciRoot(0x0)/Pci(slot,0x0).
  FakeDisk(std::vector<uint8_t> image, uint32_t block_size, uint8_t slot);

  // Into the running machine, and out of it again. Plug connects no driver.
  void Plug();
  Result<void> Unplug();

  Result<void> ReadBlocks(uint32_t media_id, EFI_LBA lba, size_t size, void* buffer);
  Result<void> WriteBlocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer);

  std::vector<uint8_t> bytes;
  EFI_BLOCK_IO_MEDIA media;
  EFI_HANDLE handle = nullptr;
  size_t reads = 0;
  size_t writes = 0;
  bool failing = false;  // Every transfer is EFI_DEVICE_ERROR.

 private:
  Result<MutableBytes> Blocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer);

  struct [[gnu::packed]] {
    ACPI_HID_DEVICE_PATH root;
    PCI_DEVICE_PATH slot;
    EFI_DEVICE_PATH_PROTOCOL end;
  } path_;
};

}  // namespace lumvo::tests
