// An open file or directory, as its caller holds it.
#pragma once

#include "base/containers/list.h"
#include "base/services/adapter.h"
#include "firmware_core/devices/fat/volume.h"
#include "uefi/protocol/file.h"

namespace lumvo::firmware_core::devices::fat {

// Owns itself: it goes when it is closed or deleted.
class FileHandle : public Implements<FileHandle, EFI_FILE_PROTOCOL>, public ListNode<> {
 public:
  static constexpr uint64_t kSignature = "FATH"_signature;

  FileHandle(Volume& volume, List<FileHandle>& open_handles, NodeReference node, bool writable);

  // Writes out what is pending and lets go of the volume, which is about to be unmounted. The handle stays good, and
  // answers EFI_NO_MEDIA until it is closed.
  void Orphan();

 private:
  Result<void> Open(EFI_FILE_PROTOCOL*& opened, Text path, uint64_t mode, uint64_t attributes);
  Result<void> Close();
  EFI_STATUS Delete();
  Result<void> Read(size_t& size, void* buffer);
  Result<void> Write(size_t& size, const void* buffer);
  Result<void> GetPosition(uint64_t& position) const;
  Result<void> SetPosition(uint64_t position);
  Result<void> GetInfo(const EFI_GUID& type, size_t& size, void* buffer);
  Result<void> SetInfo(const EFI_GUID& type, size_t size, const void* buffer);
  Result<void> Flush();

  Result<void> CheckUsable() const;
  Result<void> CheckWritable() const;
  Result<void> WriteOut();
  Result<NodeReference> FindOrCreate(Text path, uint64_t mode, uint64_t attributes);
  Result<void> ReadEntry(size_t& size, void* buffer);
  Result<void> GetVolumeInfo(size_t& size, void* buffer);
  Result<void> SetFileInfo(Bytes record);
  Result<void> Rename(Text path);

  Volume* volume_;
  List<FileHandle>& open_handles_;
  NodeReference node_;
  bool writable_;
  uint64_t position_ = 0;  // In a directory, a slot.
};

}  // namespace lumvo::firmware_core::devices::fat
