// The disks' Block I/O and Block I/O 2 over their memory, their device paths, and the list that creates and destroys
// them.
#include "drivers/ram_disk/ram_disk.h"

#include "drivers/ram_disk/nfit.h"

namespace lumvo::drivers::ram_disk {

uint32_t RamDiskBlockSize(uint64_t size) {
  uint32_t block_size = 512;
  while (size % block_size != 0) block_size /= 2;
  return block_size;
}

constexpr EFI_BLOCK_IO_PROTOCOL RamDiskRecord::kBlockIo{
    .Revision = EFI_BLOCK_IO_PROTOCOL_REVISION,
    .Reset = Method<&RamDiskRecord::ResetRamDisk>,
    .ReadBlocks = Method<&RamDiskRecord::ReadRamDiskBlocks>,
    .WriteBlocks = Method<&RamDiskRecord::WriteRamDiskBlocks>,
    .FlushBlocks = Method<&RamDiskRecord::FlushRamDiskBlocks>,
};

constexpr EFI_BLOCK_IO2_PROTOCOL RamDiskRecord::kBlockIo2{
    .Reset = Method<&RamDiskRecord::ResetRamDiskEx>,
    .ReadBlocksEx = Method<&RamDiskRecord::ReadRamDiskBlocksEx>,
    .WriteBlocksEx = Method<&RamDiskRecord::WriteRamDiskBlocksEx>,
    .FlushBlocksEx = Method<&RamDiskRecord::FlushRamDiskBlocksEx>,
};

RamDiskRecord::RamDiskRecord(uint64_t start, uint64_t size, const EFI_GUID& type)
    : Implements(kBlockIo, kBlockIo2), start_(start), size_(size), type_(type) {
  media_ = {.MediaPresent = true, .BlockSize = RamDiskBlockSize(size)};
  media_.LastBlock = size / media_.BlockSize - 1;
  Interface<EFI_BLOCK_IO_PROTOCOL>()->Media = &media_;
  Interface<EFI_BLOCK_IO2_PROTOCOL>()->Media = &media_;
}

RamDiskRecord::~RamDiskRecord() {
  if (create_method == CreateMethod::kByForm) PoolRelease(PointerAt(start_));
}

Result<void> RamDiskRecord::BuildPath(const EFI_DEVICE_PATH_PROTOCOL* parent) {
  DevicePathBuilder builder;
  if (parent != nullptr) builder.Append(TRY(DevicePathView::From(parent)));
  builder.AppendNode(MEDIA_RAM_DISK_DEVICE_PATH{
      .StartingAddr = start_, .EndingAddr = start_ + (size_ - 1), .TypeGuid = type_, .Instance = 0});
  path_ = TRY(builder.Finish());
  return {};
}

Result<void> RamDiskRecord::Install() {
  protocols_ =
      TRY(InstalledProtocols::Install(nullptr, {Interface<EFI_BLOCK_IO_PROTOCOL>(), Interface<EFI_BLOCK_IO2_PROTOCOL>(),
                                                ProtocolInterface(EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw())}));
  return {};
}

bool RamDiskRecord::Matches(const MEDIA_RAM_DISK_DEVICE_PATH& node) const {
  return node.StartingAddr == start_ && node.EndingAddr == start_ + (size_ - 1) && node.TypeGuid == type_;
}

Result<MutableBytes> RamDiskRecord::Blocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) const {
  if (media_id != media_.MediaId) return EFI_MEDIA_CHANGED;
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (size == 0) return MutableBytes();
  if (size % media_.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  const uint64_t count = size / media_.BlockSize;
  if (lba > media_.LastBlock || count - 1 > media_.LastBlock - lba) return EFI_INVALID_PARAMETER;
  return MutableBytesAt(PointerAt(start_ + lba * media_.BlockSize), size);
}

Result<void> RamDiskRecord::ReadRamDiskBlocks(uint32_t media_id, EFI_LBA lba, size_t size, void* buffer) {
  const MutableBytes blocks = TRY(Blocks(media_id, lba, size, buffer));
  MemoryMove(MutableBytesAt(buffer, blocks.size()), blocks);
  return {};
}

Result<void> RamDiskRecord::WriteRamDiskBlocks(uint32_t media_id, EFI_LBA lba, size_t size, const void* buffer) {
  if (media_id == media_.MediaId && media_.ReadOnly) return EFI_WRITE_PROTECTED;
  const MutableBytes blocks = TRY(Blocks(media_id, lba, size, buffer));
  MemoryMove(blocks, BytesAt(buffer, blocks.size()));
  return {};
}

namespace {

// Every transfer ends at once.
Result<void> Complete(EFI_BLOCK_IO2_TOKEN* token) {
  if (token != nullptr && token->Event != nullptr) {
    token->TransactionStatus = EFI_SUCCESS;
    Ignore(BootServices().SignalEvent(token->Event));
  }
  return {};
}

}  // namespace

Result<void> RamDiskRecord::ReadRamDiskBlocksEx(uint32_t media_id, EFI_LBA lba, EFI_BLOCK_IO2_TOKEN* token, size_t size,
                                                void* buffer) {
  TRY(ReadRamDiskBlocks(media_id, lba, size, buffer));
  return Complete(token);
}

Result<void> RamDiskRecord::WriteRamDiskBlocksEx(uint32_t media_id, EFI_LBA lba, EFI_BLOCK_IO2_TOKEN* token,
                                                 size_t size, const void* buffer) {
  TRY(WriteRamDiskBlocks(media_id, lba, size, buffer));
  return Complete(token);
}

Result<void> RamDiskRecord::FlushRamDiskBlocksEx(EFI_BLOCK_IO2_TOKEN* token) {
  if (media_.ReadOnly) return EFI_WRITE_PROTECTED;
  return Complete(token);
}

Result<void> RamDiskList::CreateRamDiskDevice(uint64_t start, uint64_t size, const EFI_GUID* type,
                                              const EFI_DEVICE_PATH_PROTOCOL* parent, EFI_DEVICE_PATH_PROTOCOL** path) {
  if (size == 0 || type == nullptr || path == nullptr || start > UINT64_MAX - (size - 1)) {
    return EFI_INVALID_PARAMETER;
  }
  *path = nullptr;
  Box<RamDiskRecord> disk = TRY(MakeBox<RamDiskRecord>(start, size, *type));
  TRY(disk->BuildPath(parent));
  for (const Box<RamDiskRecord>& other : disks_) {
    if (other->path() == disk->path()) return EFI_ALREADY_STARTED;
  }
  TRY(disks_.Reserve(disks_.size() + 1));
  TRY(disk->Install());
  RamDiskRecord& added = *disk;
  Ignore(disks_.Append(std::move(disk)));  // Its room was reserved.
  *path = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(added.path().Raw());
  Ignore(BootServices().ConnectController(added.handle(), nullptr, nullptr, true));
  if (announcing_) Ignore(AddRamDiskToNfit(added));
  return {};
}

Result<void> RamDiskList::DestroyRamDiskDevice(const EFI_DEVICE_PATH_PROTOCOL* path) {
  if (path == nullptr) return EFI_INVALID_PARAMETER;
  const DevicePathView nodes = TRY(DevicePathView::From(path));
  const auto node = nodes.Find<MEDIA_RAM_DISK_DEVICE_PATH>();
  if (!node) return EFI_UNSUPPORTED;
  for (size_t index = 0; index < disks_.size(); ++index) {
    if (disks_[index]->Matches(*node->As<MEDIA_RAM_DISK_DEVICE_PATH>())) return Remove(index);
  }
  return EFI_NOT_FOUND;
}

// A disk that its users do not let go of stays, and stays announced.
Result<void> RamDiskList::Remove(size_t index) {
  RamDiskRecord& disk = *disks_[index];
  TRY(disk.Uninstall());
  if (disk.in_nfit) WithdrawFromNfit(disk, disks_);
  disks_.Erase(index);
  return {};
}

void RamDiskList::PublishNfitAtReadyToBoot() {
  if (!LocateAcpiProtocols()) return;
  announcing_ = true;
  for (const Box<RamDiskRecord>& disk : disks_) Ignore(AddRamDiskToNfit(*disk));
}

Result<void> RamDiskList::RemoveAll() {
  Result<void> answer;
  for (size_t index = disks_.size(); index > 0; --index) {
    if (auto removed = Remove(index - 1); !removed && answer) answer = removed;
  }
  return answer;
}

}  // namespace lumvo::drivers::ram_disk
