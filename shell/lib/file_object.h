// The bases of the shell's own file objects, which any holder of a SHELL_FILE_HANDLE can call.
#pragma once

#include "base/services/adapter.h"
#include "base/services/file.h"

namespace lumvo::shell::inline lib {

// Can do nothing, and outlives being closed or deleted.
class FileObject : public Implements<FileObject, EFI_FILE_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "SHFO"_signature;

  constexpr FileObject() : Implements(kTable) {}
  virtual ~FileObject() = default;

  // The object behind a handle; null if the handle is somebody else's.
  static FileObject* Behind(const EFI_FILE_PROTOCOL* handle) {
    return handle != nullptr && handle->Close == kTable.Close ? From(handle) : nullptr;
  }

  // The file system that the file is on, if it was opened through the shell.
  virtual EFI_HANDLE Volume() const { return nullptr; }

  virtual Result<void> Open(EFI_FILE_PROTOCOL*&, TerminatedText, uint64_t, uint64_t) { return EFI_NOT_FOUND; }
  virtual EFI_STATUS Close() { return EFI_SUCCESS; }
  virtual EFI_STATUS Delete() { return Close(); }
  virtual Result<void> Read(size_t&, void*) { return EFI_UNSUPPORTED; }
  virtual Result<void> Write(size_t&, const void*) { return EFI_UNSUPPORTED; }
  virtual Result<void> GetPosition(uint64_t&) { return EFI_UNSUPPORTED; }
  virtual Result<void> SetPosition(uint64_t) { return EFI_UNSUPPORTED; }
  virtual Result<void> GetInfo(const EFI_GUID&, size_t&, void*) { return EFI_UNSUPPORTED; }
  virtual Result<void> SetInfo(const EFI_GUID&, size_t, const void*) { return EFI_UNSUPPORTED; }
  virtual Result<void> Flush() { return {}; }

 protected:
  // Ends an object that MakeFile made, and passes a status through.
  EFI_STATUS Destroy(EFI_STATUS status = EFI_SUCCESS) {
    Box<FileObject>::Adopt(this).Reset();
    return status;
  }

 private:
  static const EFI_FILE_PROTOCOL kTable;
};

inline constexpr EFI_FILE_PROTOCOL FileObject::kTable{
    .Revision = EFI_FILE_PROTOCOL_REVISION,
    .Open = Method<&FileObject::Open>,
    .Close = Method<&FileObject::Close>,
    .Delete = Method<&FileObject::Delete>,
    .Read = Method<&FileObject::Read>,
    .Write = Method<&FileObject::Write>,
    .GetPosition = Method<&FileObject::GetPosition>,
    .SetPosition = Method<&FileObject::SetPosition>,
    .GetInfo = Method<&FileObject::GetInfo>,
    .SetInfo = Method<&FileObject::SetInfo>,
    .Flush = Method<&FileObject::Flush>,
};

template <class Object, class... Arguments>
Result<File> MakeFile(Arguments&&... arguments) {
  return File(TRY(MakeBox<Object>(std::forward<Arguments>(arguments)...)).Release()->Interface());
}

// Passes every call but Close and Delete on to another file.
class ForwardingFile : public FileObject {
 public:
  Result<void> Open(EFI_FILE_PROTOCOL*& opened, TerminatedText name, uint64_t mode, uint64_t attributes) override {
    return Target()->Open(Target(), &opened, name.CString(), mode, attributes);
  }
  Result<void> Read(size_t& size, void* buffer) override { return Target()->Read(Target(), &size, buffer); }
  Result<void> Write(size_t& size, const void* buffer) override { return Target()->Write(Target(), &size, buffer); }
  Result<void> GetPosition(uint64_t& position) override { return Target()->GetPosition(Target(), &position); }
  Result<void> SetPosition(uint64_t position) override { return Target()->SetPosition(Target(), position); }
  Result<void> GetInfo(const EFI_GUID& type, size_t& size, void* buffer) override {
    return Target()->GetInfo(Target(), &type, &size, buffer);
  }
  Result<void> SetInfo(const EFI_GUID& type, size_t size, const void* buffer) override {
    return Target()->SetInfo(Target(), &type, size, buffer);
  }
  Result<void> Flush() override { return Target()->Flush(Target()); }

 private:
  virtual EFI_FILE_PROTOCOL* Target() const = 0;
};

// A forwarding file that owns the other one, and ends with it.
class WrappedFile : public ForwardingFile {
 public:
  explicit WrappedFile(File wrapped) : wrapped_(std::move(wrapped)) {}

  EFI_STATUS Close() override { return Destroy(wrapped_.Close().Status()); }
  EFI_STATUS Delete() override { return Destroy(wrapped_.Delete()); }

 protected:
  const File& Wrapped() const { return wrapped_; }

 private:
  EFI_FILE_PROTOCOL* Target() const override { return wrapped_.Get(); }

  File wrapped_;
};

}  // namespace lumvo::shell::inline lib
