// A mounted FAT volume: its paths, its label and its space.
#pragma once

#include "firmware_core/devices/fat/node.h"

namespace lumvo::firmware_core::devices::fat {

// The last item of a path, and the directory that the others lead to.
struct PathEnd {
  NodeReference directory;
  Text name;  // Empty when the path names the directory itself.
};

class Volume {
 public:
  Volume(EFI_BLOCK_IO_PROTOCOL& blocks, EFI_DISK_IO_PROTOCOL& disk, const Geometry& geometry)
      : storage_(blocks, disk, geometry) {}

  // EFI_UNSUPPORTED when the device holds no FAT volume.
  static Result<Box<Volume>> Mount(EFI_BLOCK_IO_PROTOCOL& blocks, EFI_DISK_IO_PROTOCOL& disk);

  const Geometry& GetGeometry() const { return storage_.geometry; }
  const Medium& GetMedium() const { return storage_.medium; }
  const NodeReference& Root() const { return root_; }
  Result<uint64_t> FreeSpace();

  // A path that begins with a backslash starts at the root.
  Result<PathEnd> Resolve(const NodeReference& start, Text path);

  // The contents of a directory, which then stay in memory for a while even if it is closed.
  Result<Directory*> Visit(const NodeReference& directory);

  Result<Name> Label();
  Result<void> SetLabel(Text label);

  // Writes out everything but what the nodes have not committed.
  Result<void> Flush();

 private:
  static constexpr size_t kRecentDirectories = 16;

  Result<NodeReference> Step(const NodeReference& from, Text name);
  Result<void> SetBootLabel(const ShortName& label);

  Storage storage_;
  NodeReference root_;
  std::array<NodeReference, kRecentDirectories> recent_;
  size_t directories_loaded_ = 0;
};

}  // namespace lumvo::firmware_core::devices::fat
