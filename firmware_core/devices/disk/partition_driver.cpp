// Offers each partition of a disk as a block device of its own.
#include "base/device_path/handles.h"
#include "base/driver_model/controller_driver.h"
#include "firmware_core/devices/disk/drivers.h"
#include "firmware_core/devices/disk/media.h"
#include "firmware_core/devices/disk/partition_table.h"
#include "uefi/industry/partition_tables.h"

namespace lumvo::firmware_core::devices::disk {
namespace {

using Parent = Controller<EFI_DISK_IO_PROTOCOL>;

class Partition : public Implements<Partition, EFI_BLOCK_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "PART"_signature;

  Partition(EFI_BLOCK_IO_PROTOCOL& disk, const PartitionRecord& record, DevicePath path)
      : Implements({EFI_BLOCK_IO_PROTOCOL_REVISION, &media_, Method<&Partition::Reset>, Method<&Partition::ReadBlocks>,
                    Method<&Partition::WriteBlocks>, Method<&Partition::FlushBlocks>}),
        disk_(disk),
        start_(record.start),
        is_efi_system_(record.is_efi_system),
        path_(std::move(path)) {
    // A disk of the first revision has no more fields than these.
    MemoryMove(MutableBytesOf(media_), BytesAt(disk.Media, offsetof(EFI_BLOCK_IO_MEDIA, LastBlock)));
    media_.LogicalPartition = true;
    media_.LastBlock = record.blocks - 1;
  }

  EFI_HANDLE Handle() const { return handle_.Get(); }
  const CHAR16* Name() const { return is_efi_system_ ? u"EFI System Partition" : u"Partition"; }

  Result<void> Install(const Parent& parent) {
    if (!is_efi_system_) return handle_.Install(parent, {path_.Raw(), Interface()});
    return handle_.Install(parent, {path_.Raw(), Interface(), {EFI_PART_TYPE_EFI_SYSTEM_PART_GUID, nullptr}});
  }
  Result<void> Uninstall(const Parent& parent) { return handle_.Uninstall(parent); }

 private:
  Result<void> Reset(BOOLEAN extended_verification) { return disk_.Reset(&disk_, extended_verification); }
  Result<void> FlushBlocks() { return disk_.FlushBlocks(&disk_); }

  Result<void> ReadBlocks(uint32_t media_id, EFI_LBA lba, size_t size, void* buffer) {
    TRY(CheckBlockRequest(media_, media_id, lba, size, buffer));
    return size == 0 ? EFI_SUCCESS : disk_.ReadBlocks(&disk_, media_id, start_ + lba, size, buffer);
  }

  Result<void> WriteBlocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) {
    TRY(CheckBlockRequest(media_, media_id, lba, size, buffer));
    return size == 0 ? EFI_SUCCESS : disk_.WriteBlocks(&disk_, media_id, start_ + lba, size, buffer);
  }

  EFI_BLOCK_IO_PROTOCOL& disk_;
  EFI_LBA start_;
  bool is_efi_system_;
  EFI_BLOCK_IO_MEDIA media_{};
  DevicePath path_;
  ChildHandle<EFI_DISK_IO_PROTOCOL> handle_;
};

class PartitionedDisk : public FixedBus<EFI_DISK_IO_PROTOCOL, Partition> {
 public:
  static constexpr const CHAR16* kDriverName = u"Partition Driver (GPT, MBR, El Torito)";
  // Ahead of the file systems: a partition table may have been written over the boot sector of one.
  static constexpr uint32_t kVersion = Driver::kUsualVersion + 1;

  using FixedBus::FixedBus;

  static bool Accepts(EFI_HANDLE controller, EFI_DISK_IO_PROTOCOL& /*disk*/) {
    const auto blocks = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(controller);
    return blocks && (*blocks)->Media->MediaPresent != 0 && (*blocks)->Media->LogicalPartition == 0;
  }

  Result<void> Start(DevicePathView /*remaining*/) {
    if (children_.empty()) TRY(FindPartitions());
    return InstallChildren();
  }

 private:
  Result<void> FindPartitions() {
    EFI_BLOCK_IO_PROTOCOL& blocks = *TRY(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(Handle()));
    const DevicePathView disk_path = TRY(DevicePathOfHandle(Handle()));
    for (const PartitionRecord& record : TRY(ReadPartitions(DiskReader(Held(), *blocks.Media)))) {
      DevicePathBuilder path;
      std::visit([&](const auto& node) { path.Append(disk_path).AppendNode(node); }, record.node);
      TRY(children_.Append(TRY(MakeBox<Partition>(blocks, record, TRY(path.Finish())))));
    }
    return {};
  }
};

}  // namespace

Result<void> InstallPartitionDriver(EFI_HANDLE image) { return InstallDriver<PartitionedDisk>(image); }

}  // namespace lumvo::firmware_core::devices::disk
