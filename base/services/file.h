// Owns an open file, and the records that describe files.
#pragma once

#include <optional>

#include "base/text/string.h"
#include "uefi/protocol/file.h"

namespace lumvo::inline base {

inline constexpr uint64_t kReadWriteMode = EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE;
inline constexpr uint64_t kCreateMode = kReadWriteMode | EFI_FILE_MODE_CREATE;

// An EFI_FILE_INFO with its name, which is known to be terminated.
class FileInfo {
 public:
  // A record that is too short, or whose name has no terminator, is EFI_VOLUME_CORRUPTED.
  static Result<FileInfo> Parse(Buffer record);

  // The fields, with Size made to fit the name.
  static Result<FileInfo> Create(const EFI_FILE_INFO& fields, Text name);

  EFI_FILE_INFO& operator*() { return *reinterpret_cast<EFI_FILE_INFO*>(record_.data()); }
  const EFI_FILE_INFO& operator*() const { return *reinterpret_cast<const EFI_FILE_INFO*>(record_.data()); }
  EFI_FILE_INFO* operator->() { return &**this; }
  const EFI_FILE_INFO* operator->() const { return &**this; }

  TerminatedText Name() const [[clang::lifetimebound]] { return reinterpret_cast<const CHAR16*>(&**this + 1); }
  bool IsDirectory() const { return ((*this)->Attribute & EFI_FILE_DIRECTORY) != 0; }
  Bytes Record() const [[clang::lifetimebound]] { return record_; }

  // Hands the pool record to a caller beyond the image's edge.
  [[nodiscard]] EFI_FILE_INFO* Release() { return reinterpret_cast<EFI_FILE_INFO*>(record_.Release()); }

 private:
  explicit FileInfo(Buffer record) : record_(std::move(record)) {}

  Buffer record_;
};

class File {
 public:
  constexpr File() = default;
  explicit constexpr File(EFI_FILE_PROTOCOL* opened) : file_(opened) {}
  constexpr File(File&& other) noexcept : file_(other.Release()) {}
  File& operator=(File&& other) noexcept {
    Ignore(Close());
    file_ = other.Release();
    return *this;
  }
  ~File() { Ignore(Close()); }

  // The root directory of the file system on a handle.
  static Result<File> OpenVolume(EFI_HANDLE device);

  Result<File> Open(TerminatedText name, uint64_t mode = EFI_FILE_MODE_READ, uint64_t attributes = 0) const;

  // The number of bytes read: fewer than asked for at the end of the file.
  Result<size_t> Read(MutableBytes buffer) const;

  // The whole file, from its start.
  Result<Buffer> ReadAll() const;
  // The same for a file just opened, which is at its start, of the size that its information gave.
  Result<Buffer> ReadOpened(uint64_t file_size) const;

  // The next entry of a directory; nothing after the last.
  Result<std::optional<FileInfo>> ReadEntry() const;

  // All of the bytes; a short write is EFI_VOLUME_FULL.
  Result<void> Write(Bytes bytes) const;
  Result<void> Flush() const { return file_->Flush(file_); }

  Result<uint64_t> Position() const;
  Result<void> SetPosition(uint64_t position) const { return file_->SetPosition(file_, position); }

  Result<FileInfo> Info() const;
  Result<void> SetInfo(const FileInfo& info) const { return SetInfo(EFI_FILE_INFO::kGuid, info.Record()); }
  Result<Buffer> Info(const EFI_GUID& type) const;
  Result<void> SetInfo(const EFI_GUID& type, Bytes record) const;

  // Closes the file too. EFI_WARN_DELETE_FAILURE, which is no error, says that it is still there.
  EFI_STATUS Delete();
  Result<void> Close();

  [[nodiscard]] constexpr EFI_FILE_PROTOCOL* Release() { return std::exchange(file_, nullptr); }
  constexpr EFI_FILE_PROTOCOL* Get() const { return file_; }
  constexpr explicit operator bool() const { return file_ != nullptr; }

 private:
  EFI_FILE_PROTOCOL* file_ = nullptr;
};

}  // namespace lumvo::inline base
