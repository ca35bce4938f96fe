// Mounts a FAT volume, follows paths on it and keeps its label.
#include "firmware_core/devices/fat/volume.h"

#include "firmware_core/devices/disk/media.h"
#include "firmware_core/devices/fat/timestamps.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

constexpr CHAR16 kSeparator = u'\\';
constexpr Text kBootLabelForNone = u"NO NAME";

}  // namespace

Result<Box<Volume>> Volume::Mount(EFI_BLOCK_IO_PROTOCOL& blocks, EFI_DISK_IO_PROTOCOL& disk) {
  std::array<uint8_t, kSmallestSector> first_sector;
  TRY(disk.ReadDisk(&disk, blocks.Media->MediaId, 0, first_sector.size(), first_sector.data()));
  const Geometry geometry = TRY(Geometry::Parse(first_sector, disk::SizeOf(*blocks.Media)));
  Box<Volume> volume = TRY(MakeBox<Volume>(blocks, disk, geometry));
  volume->root_ = TRY(Node::CreateRoot(volume->storage_));
  return volume;
}

Result<uint64_t> Volume::FreeSpace() {
  return uint64_t{TRY(storage_.table.CountFree())} * storage_.geometry.cluster_size;
}

Result<PathEnd> Volume::Resolve(const NodeReference& start, Text path) {
  PathEnd end{path.starts_with(kSeparator) ? root_ : start, {}};
  while (!path.empty()) {
    const Text item = TakeField(path, kSeparator);
    if (Trim(item).empty()) continue;
    if (!end.name.empty()) end = {TRY(Step(end.directory, end.name)), {}};
    const Text name = TrimName(Trim(item));
    if (name.empty()) return EFI_NOT_FOUND;
    if (IsDotName(name)) {
      end.directory = TRY(Step(end.directory, name));
    } else {
      end.name = name;
    }
  }
  if (!end.name.empty()) TRY(Visit(end.directory));
  return end;
}

Result<Directory*> Volume::Visit(const NodeReference& directory) {
  if (directory->HasLoadedContents()) return directory->Contents();
  Directory* contents = TRY(directory->Contents());
  recent_[directories_loaded_++ % recent_.size()] = directory;
  return contents;
}

Result<Name> Volume::Label() {
  const Directory& root = *TRY(root_->Contents());
  const std::optional<Slot> slot = root.FindLabel();
  return slot ? DecodeLabel(root[*slot].Name) : Name();
}

Result<void> Volume::SetLabel(Text label) {
  label = Trim(label);
  if (label == Text(TRY(Label()))) return {};
  const DirectoryEntry entry{
      .Name = TRY(EncodeLabel(label)), .Attributes = DirectoryEntry::kLabel, .Modification = Now()};
  Directory& root = *TRY(root_->Contents());
  if (const std::optional<Slot> slot = root.FindLabel()) {
    TRY(label.empty() ? root.Remove(*slot) : root.Replace(*slot, entry));
  } else {
    TRY(root.AddLabel(entry));
  }
  return SetBootLabel(label.empty() ? TRY(EncodeLabel(kBootLabelForNone)) : entry.Name);
}

Result<void> Volume::Flush() {
  TRY(storage_.table.WriteBack());
  return storage_.medium.Flush();
}

Result<NodeReference> Volume::Step(const NodeReference& from, Text name) {
  if (name == u".") return NodeReference(from);
  if (name == u"..") return from->Parent() ? Result<NodeReference>(from->Parent()) : EFI_NOT_FOUND;
  TRY(Visit(from));
  return from->OpenChild(name);
}

// The boot sector and its backup hold copies of the label, which checkers compare with the real one.
Result<void> Volume::SetBootLabel(const ShortName& label) {
  const Geometry& geometry = storage_.geometry;
  if (geometry.identity_offset == 0) return {};
  const uint64_t offset = geometry.identity_offset + offsetof(VolumeIdentity, Label);
  TRY(storage_.medium.Write(offset, BytesOf(label)));
  if (geometry.backup_boot_offset != 0)
    TRY(storage_.medium.Write(geometry.backup_boot_offset + offset, BytesOf(label)));
  return {};
}

}  // namespace lumvo::firmware_core::devices::fat
