// Files through the file protocol.
#include "base/services/file.h"

#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "base/services/protocol.h"

namespace lumvo::inline base {

Result<FileInfo> FileInfo::Parse(Buffer record) {
  ByteReader reader(record, EFI_VOLUME_CORRUPTED);
  TRY(reader.Skip(sizeof(EFI_FILE_INFO)));
  TRY(reader.ReadTerminatedText());
  record.Truncate(reader.Position());
  FileInfo info(std::move(record));
  info->Size = reader.Position();
  return info;
}

Result<FileInfo> FileInfo::Create(const EFI_FILE_INFO& fields, Text name) {
  Buffer record = TRY(Buffer::OfSize(sizeof(fields) + WideStrByteSize(name)));
  ByteWriter(record).Write(fields).Write(name);
  return Parse(std::move(record));
}

Result<File> File::OpenVolume(EFI_HANDLE device) {
  auto* file_system = TRY(ProtocolOn<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL>(device));
  EFI_FILE_PROTOCOL* root = nullptr;
  TRY(file_system->OpenVolume(file_system, &root));
  return File(root);
}

Result<File> File::Open(TerminatedText name, uint64_t mode, uint64_t attributes) const {
  EFI_FILE_PROTOCOL* opened = nullptr;
  TRY(file_->Open(file_, &opened, name.CString(), mode, attributes));
  return File(opened);
}

Result<size_t> File::Read(MutableBytes buffer) const {
  size_t size = buffer.size();
  if (size != 0) TRY(file_->Read(file_, &size, buffer.data()));
  return size;
}

Result<Buffer> File::ReadAll() const {
  const FileInfo info = TRY(Info());
  TRY(SetPosition(0));
  return ReadOpened(info->FileSize);
}

Result<Buffer> File::ReadOpened(uint64_t file_size) const {
  Buffer contents = TRY(Buffer::ForOverwrite(file_size));
  const size_t size = TRY(Read(contents));
  contents.Truncate(size);
  return contents;
}

Result<std::optional<FileInfo>> File::ReadEntry() const {
  Buffer record = TRY(QueryIntoBuffer([this](size_t* size, void* data) { return file_->Read(file_, size, data); }));
  if (record.empty()) return std::optional<FileInfo>();
  return std::optional(TRY(FileInfo::Parse(std::move(record))));
}

Result<void> File::Write(Bytes bytes) const {
  size_t size = bytes.size();
  if (size != 0) TRY(file_->Write(file_, &size, bytes.data()));
  return size == bytes.size() ? EFI_SUCCESS : EFI_VOLUME_FULL;
}

Result<uint64_t> File::Position() const {
  uint64_t position = 0;
  TRY(file_->GetPosition(file_, &position));
  return position;
}

Result<FileInfo> File::Info() const { return FileInfo::Parse(TRY(Info(EFI_FILE_INFO::kGuid))); }

Result<Buffer> File::Info(const EFI_GUID& type) const {
  return QueryIntoBuffer([&](size_t* size, void* data) { return file_->GetInfo(file_, &type, size, data); });
}

Result<void> File::SetInfo(const EFI_GUID& type, Bytes record) const {
  return file_->SetInfo(file_, &type, record.size(), record.data());
}

EFI_STATUS File::Delete() {
  EFI_FILE_PROTOCOL* file = Release();
  return file->Delete(file);
}

Result<void> File::Close() {
  EFI_FILE_PROTOCOL* file = Release();
  return file == nullptr ? EFI_SUCCESS : file->Close(file);
}

}  // namespace lumvo::inline base
