// The file protocol: checks each call against the handle's mode, and passes it to the node.
#include "firmware_core/devices/fat/file_handle.h"

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/services/file.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/fat/file_info.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

// Gives the caller a record and the terminated name behind it.
template <class Record>
Result<void> CopyNamedRecord(Record record, Text name, size_t& size, void* buffer) {
  std::array<uint8_t, sizeof(Record) + sizeof(Name)> bytes;
  record.Size = sizeof(record) + WideStrByteSize(name);
  return CopyToCaller(TRY(ByteWriter(bytes).Write(record).Write(name).Write(u'\0').Finish()), size, buffer);
}

Result<String> ReadName(Bytes record, size_t offset) {
  ByteReader reader(record, EFI_BAD_BUFFER_SIZE);
  TRY(reader.Skip(offset));
  return String::FromBytes(TRY(reader.ReadTerminatedText()));
}

bool IsOpenMode(uint64_t mode) { return mode == EFI_FILE_MODE_READ || mode == kReadWriteMode || mode == kCreateMode; }

}  // namespace

FileHandle::FileHandle(Volume& volume, List<FileHandle>& open_handles, NodeReference node, bool writable)
    : Implements({
          .Revision = EFI_FILE_PROTOCOL_REVISION,
          .Open = Method<&FileHandle::Open>,
          .Close = Method<&FileHandle::Close>,
          .Delete = Method<&FileHandle::Delete>,
          .Read = Method<&FileHandle::Read>,
          .Write = Method<&FileHandle::Write>,
          .GetPosition = Method<&FileHandle::GetPosition>,
          .SetPosition = Method<&FileHandle::SetPosition>,
          .GetInfo = Method<&FileHandle::GetInfo>,
          .SetInfo = Method<&FileHandle::SetInfo>,
          .Flush = Method<&FileHandle::Flush>,
      }),
      volume_(&volume),
      open_handles_(open_handles),
      node_(std::move(node)),
      writable_(writable) {
  open_handles.PushBack(*this);
}

void FileHandle::Orphan() {
  if (CheckUsable()) Ignore(WriteOut());
  node_ = {};
  volume_ = nullptr;
  Unlink();
}

Result<void> FileHandle::Open(EFI_FILE_PROTOCOL*& opened, Text path, uint64_t mode, uint64_t attributes) {
  const RaisedTpl exclusive(TPL_CALLBACK);
  if (!IsOpenMode(mode)) return EFI_INVALID_PARAMETER;
  TRY(CheckUsable());
  const bool writable = (mode & EFI_FILE_MODE_WRITE) != 0;
  if (writable && volume_->GetMedium().IsReadOnly()) return EFI_WRITE_PROTECTED;
  // The handle comes first, so that no file is created that cannot be opened.
  Box<FileHandle> handle = TRY(MakeBox<FileHandle>(*volume_, open_handles_, NodeReference(), writable));
  handle->node_ = TRY(FindOrCreate(path, mode, attributes));
  opened = handle.Release()->Interface();
  return {};
}

// The standard gives Close no way to fail; reporting success for data that was lost would be worse.
Result<void> FileHandle::Close() {
  const RaisedTpl exclusive(TPL_CALLBACK);
  const auto self = Box<FileHandle>::Adopt(this);
  return CheckUsable() ? WriteOut() : Result<void>();
}

EFI_STATUS FileHandle::Delete() {
  const RaisedTpl exclusive(TPL_CALLBACK);
  const bool deleted = CheckWritable() && node_->Delete() && volume_->Flush();
  Ignore(Close());
  return deleted ? EFI_SUCCESS : EFI_WARN_DELETE_FAILURE;
}

Result<void> FileHandle::Read(size_t& size, void* buffer) {
  const RaisedTpl exclusive(TPL_CALLBACK);
  TRY(CheckUsable());
  if (node_->IsDirectory()) return ReadEntry(size, buffer);
  const size_t wanted = std::exchange(size, 0);
  if (position_ > node_->Entry().Size) return EFI_DEVICE_ERROR;
  const size_t available = std::min<uint64_t>(wanted, node_->Entry().Size - position_);
  if (buffer == nullptr && available != 0) return EFI_INVALID_PARAMETER;
  TRY(node_->Read(position_, MutableBytesAt(buffer, available)));
  size = available;
  position_ += available;
  return {};
}

Result<void> FileHandle::Write(size_t& size, const void* buffer) {
  const RaisedTpl exclusive(TPL_CALLBACK);
  const size_t wanted = std::exchange(size, 0);
  TRY(CheckUsable());
  if (node_->IsDirectory()) return EFI_UNSUPPORTED;
  TRY(CheckWritable());
  if (wanted == 0) return {};
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  TRY(node_->Write(position_, BytesAt(buffer, wanted)));
  size = wanted;
  position_ += wanted;
  return {};
}

Result<void> FileHandle::GetPosition(uint64_t& position) const {
  TRY(CheckUsable());
  if (node_->IsDirectory()) return EFI_UNSUPPORTED;
  position = position_;
  return {};
}

Result<void> FileHandle::SetPosition(uint64_t position) {
  TRY(CheckUsable());
  if (node_->IsDirectory() && position != 0) return EFI_UNSUPPORTED;
  position_ = position == kEndOfFilePosition ? node_->Entry().Size : position;
  return {};
}

Result<void> FileHandle::GetInfo(const EFI_GUID& type, size_t& size, void* buffer) {
  const RaisedTpl exclusive(TPL_CALLBACK);
  TRY(CheckUsable());
  if (type == EFI_FILE_INFO::kGuid) {
    return CopyNamedRecord(DescribeEntry(node_->Entry(), volume_->GetGeometry()), node_->GetName(), size, buffer);
  }
  if (type == EFI_FILE_SYSTEM_INFO::kGuid) return GetVolumeInfo(size, buffer);
  if (type != EFI_FILE_SYSTEM_VOLUME_LABEL::kGuid) return EFI_UNSUPPORTED;
  Name label = TRY(volume_->Label());
  label.Append(u'\0');
  return CopyToCaller(BytesOf(Text(label)), size, buffer);
}

Result<void> FileHandle::SetInfo(const EFI_GUID& type, size_t size, const void* buffer) {
  const RaisedTpl exclusive(TPL_CALLBACK);
  TRY(CheckUsable());
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (volume_->GetMedium().IsReadOnly()) return EFI_WRITE_PROTECTED;
  const Bytes record = BytesAt(buffer, size);
  if (type == EFI_FILE_INFO::kGuid) {
    TRY(SetFileInfo(record));
  } else if (type == EFI_FILE_SYSTEM_INFO::kGuid) {
    TRY(volume_->SetLabel(TRY(ReadName(record, sizeof(EFI_FILE_SYSTEM_INFO)))));
  } else if (type == EFI_FILE_SYSTEM_VOLUME_LABEL::kGuid) {
    TRY(volume_->SetLabel(TRY(ReadName(record, 0))));
  } else {
    return EFI_UNSUPPORTED;
  }
  return WriteOut();
}

Result<void> FileHandle::Flush() {
  const RaisedTpl exclusive(TPL_CALLBACK);
  TRY(CheckWritable());
  return WriteOut();
}

Result<void> FileHandle::CheckUsable() const {
  if (volume_ == nullptr) return EFI_NO_MEDIA;
  TRY(volume_->GetMedium().CheckPresent());
  return node_->IsDeleted() ? EFI_DEVICE_ERROR : EFI_SUCCESS;
}

Result<void> FileHandle::CheckWritable() const {
  TRY(CheckUsable());
  if (volume_->GetMedium().IsReadOnly()) return EFI_WRITE_PROTECTED;
  return writable_ ? EFI_SUCCESS : EFI_ACCESS_DENIED;
}

Result<void> FileHandle::WriteOut() {
  TRY(node_->Commit());
  return volume_->Flush();
}

Result<NodeReference> FileHandle::FindOrCreate(Text path, uint64_t mode, uint64_t attributes) {
  const PathEnd end = TRY(volume_->Resolve(node_, path));
  Result<NodeReference> found = end.name.empty() ? NodeReference(end.directory) : end.directory->OpenChild(end.name);
  if (found && mode != EFI_FILE_MODE_READ && (*found)->IsReadOnly()) return EFI_ACCESS_DENIED;
  if (found.Status() != EFI_NOT_FOUND || mode != kCreateMode) return found;
  if ((attributes & ~EFI_FILE_VALID_ATTR) != 0) return EFI_INVALID_PARAMETER;
  return end.directory->CreateChild(end.name, static_cast<uint8_t>(attributes));
}

Result<void> FileHandle::ReadEntry(size_t& size, void* buffer) {
  const Directory& directory = *TRY(volume_->Visit(node_));
  const auto slot = directory.NextFile(position_);
  if (!slot) {
    size = 0;
    return {};
  }
  const EFI_FILE_INFO info = DescribeEntry(node_->EntryOfChild(*slot), volume_->GetGeometry());
  TRY(CopyNamedRecord(info, directory.NameAt(*slot), size, buffer));
  position_ = *slot + 1;
  return {};
}

Result<void> FileHandle::GetVolumeInfo(size_t& size, void* buffer) {
  const Geometry& geometry = volume_->GetGeometry();
  const EFI_FILE_SYSTEM_INFO info{.ReadOnly = volume_->GetMedium().IsReadOnly(),
                                  .VolumeSize = uint64_t{geometry.cluster_count} * geometry.cluster_size,
                                  .FreeSpace = TRY(volume_->FreeSpace()),
                                  .BlockSize = geometry.cluster_size};
  return CopyNamedRecord(info, TRY(volume_->Label()), size, buffer);
}

// Growing can be undone and comes first; shrinking cannot, and comes last. So a refusal changes nothing.
Result<void> FileHandle::SetFileInfo(Bytes record) {
  const auto info = TRY(ReadAt<EFI_FILE_INFO>(record, 0, EFI_BAD_BUFFER_SIZE));
  const String name = TRY(ReadName(record, sizeof(info)));
  const DirectoryEntry before = node_->Entry();
  const DirectoryEntry details = TRY(ApplyDetails(before, info));
  const uint64_t old_size = DescribeEntry(before, volume_->GetGeometry()).FileSize;
  const bool resizes = info.FileSize != old_size;
  const bool renames = name != Text(node_->GetName());

  DirectoryEntry times = details;
  times.Attributes = before.Attributes;
  const bool sets_times = !BytesEqual(BytesOf(times), BytesOf(before));
  if (!resizes && !renames && !sets_times && details.Attributes == before.Attributes) return {};
  if (node_->IsRoot() || (resizes && node_->IsDirectory())) return EFI_ACCESS_DENIED;
  if (resizes || renames || sets_times) TRY(CheckWritable());

  if (info.FileSize > old_size) TRY(node_->Resize(info.FileSize));
  if (const Result<void> moved = renames ? Rename(name) : Result<void>(); !moved) {
    if (info.FileSize > old_size) Ignore(node_->Resize(old_size));
    return moved;
  }
  if (info.FileSize < old_size) TRY(node_->Resize(info.FileSize));
  node_->ChangeDetails(before, details);
  return {};
}

// A relative path starts at the file's directory.
Result<void> FileHandle::Rename(Text path) {
  const PathEnd end = TRY(volume_->Resolve(node_->Parent(), path));
  if (end.name.empty()) return EFI_ACCESS_DENIED;
  return node_->MoveTo(*end.directory, end.name);
}

}  // namespace lumvo::firmware_core::devices::fat
