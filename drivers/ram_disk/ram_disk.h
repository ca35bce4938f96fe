// RamDiskProvider turns ranges of memory into block devices, through the RAM disk protocol and through its own setup
// page. Disks in reserved memory are announced to the operating system in the NVDIMM firmware interface table.
#pragma once

#include "base/device_path/device_path.h"
#include "base/memory/pool.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "uefi/hii/forms.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::drivers::ram_disk {

// The driver's own file, which holds the second ACPI table as a raw section.
inline constexpr EFI_GUID RamDiskFileGuid = "28A03FF4-12B3-4305-A417-BB1A4F94081E"_guid;

// Who owns the disk's memory: its registrant, or the driver, which then frees it with the disk.
enum class CreateMethod : uint32_t { kRegistered = 0, kByForm = 1 };

// 512, or the largest power of two below it that divides the size.
uint32_t RamDiskBlockSize(uint64_t size);

class RamDiskRecord : public Implements<RamDiskRecord, EFI_BLOCK_IO_PROTOCOL, EFI_BLOCK_IO2_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "RDSK"_signature;

  RamDiskRecord(uint64_t start, uint64_t size, const EFI_GUID& type);
  ~RamDiskRecord();

  // The RAM disk node behind the parent's nodes.
  Result<void> BuildPath(const EFI_DEVICE_PATH_PROTOCOL* parent);
  Result<void> Install();
  // A refusal leaves everything as it was.
  Result<void> Uninstall() { return protocols_.Uninstall(); }

  bool Matches(const MEDIA_RAM_DISK_DEVICE_PATH& node) const;

  uint64_t start() const { return start_; }
  uint64_t size() const { return size_; }
  const EFI_GUID& type() const { return type_; }
  DevicePathView path() const { return path_; }
  EFI_HANDLE handle() const { return protocols_.Handle(); }

  CreateMethod create_method = CreateMethod::kRegistered;
  bool in_nfit = false;
  EFI_QUESTION_ID form_question = 0;
  bool form_checked = false;

 private:
  Result<void> ResetRamDisk(BOOLEAN /*extended_verification*/) { return {}; }
  Result<void> ReadRamDiskBlocks(uint32_t media_id, EFI_LBA lba, size_t size, void* buffer);
  Result<void> WriteRamDiskBlocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer);
  Result<void> FlushRamDiskBlocks() { return {}; }
  Result<void> ResetRamDiskEx(BOOLEAN /*extended_verification*/) { return {}; }
  Result<void> ReadRamDiskBlocksEx(uint32_t media_id, EFI_LBA lba, EFI_BLOCK_IO2_TOKEN* token, size_t size,
                                   void* buffer);
  Result<void> WriteRamDiskBlocksEx(uint32_t media_id, EFI_LBA lba, EFI_BLOCK_IO2_TOKEN* token, size_t size,
                                    const void* buffer);
  Result<void> FlushRamDiskBlocksEx(EFI_BLOCK_IO2_TOKEN* token);

  // Where the blocks lie, if the request is for blocks of the disk.
  Result<MutableBytes> Blocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) const;

  static const EFI_BLOCK_IO_PROTOCOL kBlockIo;
  static const EFI_BLOCK_IO2_PROTOCOL kBlockIo2;

  uint64_t start_;
  uint64_t size_;
  EFI_GUID type_;
  EFI_BLOCK_IO_MEDIA media_{};
  DevicePath path_;
  InstalledProtocols protocols_;
};

// The disks in the order of their registration. Each stays where it is while it exists.
class RamDiskList {
 public:
  constexpr RamDiskList() = default;

  // The protocol's members.
  Result<void> CreateRamDiskDevice(uint64_t start, uint64_t size, const EFI_GUID* type,
                                   const EFI_DEVICE_PATH_PROTOCOL* parent, EFI_DEVICE_PATH_PROTOCOL** path);
  Result<void> DestroyRamDiskDevice(const EFI_DEVICE_PATH_PROTOCOL* path);

  // Once the ACPI protocols are there, now and at each later registration.
  void PublishNfitAtReadyToBoot();

  // Every disk goes, and with them their ranges in the table. One whose users do not let go stays, and its status is
  // the answer.
  Result<void> RemoveAll();

  std::span<const Box<RamDiskRecord>> Disks() const { return disks_; }
  RamDiskRecord& Last() { return *disks_.back(); }

 private:
  Result<void> Remove(size_t index);

  Vector<Box<RamDiskRecord>> disks_;
  bool announcing_ = false;
};

}  // namespace lumvo::drivers::ram_disk
