// Creates, reads, writes, moves and deletes files and directories.
#include "firmware_core/devices/fat/node.h"

#include "base/containers/scope_exit.h"
#include "firmware_core/devices/fat/timestamps.h"
#include "uefi/protocol/file.h"

namespace lumvo::firmware_core::devices::fat {

NodeReference::NodeReference(Node& node) : node_(&node) { ++node.references_; }

// A loop, because directories may nest deeper than the stack.
NodeReference::~NodeReference() {
  while (node_ != nullptr && --node_->references_ == 0) {
    const auto unused = Box<Node>::Adopt(node_);
    NodeReference parent = unused->LeaveParent();
    node_ = std::exchange(parent.node_, nullptr);
  }
}

Result<NodeReference> Node::CreateRoot(Storage& storage) {
  const DirectoryEntry entry{.Attributes = DirectoryEntry::kDirectory};
  return NodeReference(*TRY(MakeBox<Node>(storage, NodeReference(), 0, entry)).Release());
}

// On a directory the attribute protects nothing; other systems use it as a mark of their own.
bool Node::IsReadOnly() const { return !IsDirectory() && (entry_.Attributes & EFI_FILE_READ_ONLY) != 0; }

Name Node::GetName() const { return parent_ ? parent_->contents_->NameAt(slot_) : Name(); }

Result<Directory*> Node::Contents() {
  if (!IsDirectory()) return EFI_NOT_FOUND;
  if (!contents_) {
    for (const Node* above = parent_.Get(); above != nullptr; above = above->parent_.Get()) {
      if (above->FirstCluster() == FirstCluster()) return EFI_VOLUME_CORRUPTED;
    }
    contents_ = TRY(MakeBox<Directory>(TRY(Directory::Load(storage_, TRY(OpenStream())))));
  }
  return contents_.Get();
}

Result<NodeReference> Node::OpenChild(Text name) {
  const std::optional<Slot> slot = TRY(Contents())->Find(name);
  if (!slot) return EFI_NOT_FOUND;
  return ChildAt(*slot);
}

Result<NodeReference> Node::CreateChild(Text name, uint8_t attributes) {
  Directory& contents = *TRY(Contents());
  if (!IsLegalName(name)) return EFI_INVALID_PARAMETER;
  const Timestamp now = Now();
  DirectoryEntry entry{.Attributes = attributes, .Creation = now, .AccessDate = now.Date, .Modification = now};
  if (!entry.IsDirectory()) entry.Attributes |= EFI_FILE_ARCHIVE;
  Stream stream = TRY(entry.IsDirectory() ? Directory::Format(storage_, entry, ClusterForChildren())
                                          : Stream::OfChain(storage_, kNoCluster));
  entry.SetFirstCluster(stream.FirstCluster());

  ScopeExit give_back([&] { Ignore(stream.Trim(0)); });
  const Slot slot = TRY(contents.Add(name, entry));
  give_back.Cancel();
  return ChildAt(slot);
}

DirectoryEntry Node::EntryOfChild(Slot slot) const {
  const Node* open = OpenChildAt(slot);
  return open != nullptr ? open->entry_ : (*contents_)[slot];
}

Result<void> Node::Read(uint64_t position, MutableBytes bytes) { return TRY(Data())->Read(position, bytes); }

Result<void> Node::Write(uint64_t position, Bytes bytes) {
  if (position > kLargestFile || bytes.size() > kLargestFile - position) return EFI_VOLUME_FULL;
  TRY(position + bytes.size() > entry_.Size ? Extend(position, bytes) : TRY(Data())->Write(position, bytes));
  NoteModified();
  return {};
}

Result<void> Node::Resize(uint64_t size) {
  if (size >= entry_.Size) return Write(size, {});
  Stream& data = *TRY(Data());
  entry_.Size = static_cast<uint32_t>(size);
  if (size == 0) entry_.SetFirstCluster(kNoCluster);
  NoteModified();
  TRY(Commit());
  return data.Trim(size);
}

void Node::ChangeDetails(const DirectoryEntry& from, const DirectoryEntry& to) {
  if (to.Attributes != from.Attributes) entry_.Attributes = to.Attributes;
  if (to.AccessDate != from.AccessDate) entry_.AccessDate = to.AccessDate;
  if (to.Modification != from.Modification) entry_.Modification = to.Modification;
  entry_.Creation = to.Creation;
  entry_.CreationHundredths = to.CreationHundredths;
  uncommitted_ = true;
}

Result<void> Node::MoveTo(Node& directory, Text name) {
  Directory& destination = *TRY(directory.Contents());
  if (!IsLegalName(name)) return EFI_INVALID_PARAMETER;
  for (const Node* above = &directory; above != nullptr; above = above->parent_.Get()) {
    if (above == this) return EFI_ACCESS_DENIED;
  }
  const std::optional<Slot> namesake = destination.Find(name);
  if (namesake && directory.OpenChildAt(*namesake) != this) return EFI_ACCESS_DENIED;
  if (IsDirectory()) TRY(Contents());
  TRY(Commit());

  // The new entry comes first: in between, the file has two names rather than none.
  const Slot slot = TRY(destination.Add(name, entry_));
  ScopeExit take_back([&] { Ignore(destination.Remove(slot)); });
  TRY(directory.MakeRoomForChild(slot));
  TRY(parent_->contents_->Remove(slot_));
  take_back.Cancel();

  const NodeReference old_parent = LeaveParent();
  parent_ = NodeReference(directory);
  directory.open_children_[slot] = this;
  slot_ = slot;
  entry_ = destination[slot];
  if (IsDirectory()) TRY(contents_->SetParent(directory.ClusterForChildren()));
  return {};
}

Result<void> Node::Delete() {
  if (IsRoot() || (IsDirectory() && !TRY(Contents())->HoldsNoFiles())) return EFI_ACCESS_DENIED;
  Stream stream = TRY(OpenStream());
  TRY(parent_->contents_->Remove(slot_));
  LeaveParent();
  deleted_ = true;
  uncommitted_ = false;
  data_.reset();
  contents_.Reset();
  return stream.Trim(0);
}

Result<void> Node::Commit() {
  if (!uncommitted_) return {};
  TRY(storage_.table.WriteBack());
  TRY(parent_->contents_->Replace(slot_, entry_));
  uncommitted_ = false;
  return {};
}

Cluster Node::FirstCluster() const {
  return IsRoot() ? storage_.geometry.root_cluster : storage_.geometry.FirstClusterOf(entry_);
}

Result<Stream> Node::OpenStream() const {
  return IsRoot() ? Stream::OfRoot(storage_) : Stream::OfChain(storage_, FirstCluster());
}

// Opening a file does not walk its chain; the first transfer does.
Result<Stream*> Node::Data() {
  if (!data_) {
    Stream stream = TRY(OpenStream());
    if (stream.Capacity() < entry_.Size) return EFI_VOLUME_CORRUPTED;
    data_ = std::move(stream);
  }
  return &*data_;
}

// Writes up to a new end of the file, with zeros between the old end and the position; or leaves its size as it was.
Result<void> Node::Extend(uint64_t position, Bytes bytes) {
  Stream& data = *TRY(Data());
  const uint64_t old_capacity = data.Capacity();
  TRY(data.Reserve(position + bytes.size()));
  ScopeExit give_back([&] { Ignore(data.Trim(old_capacity)); });
  if (position > entry_.Size) TRY(data.WriteZeros(entry_.Size, position - entry_.Size));
  TRY(data.Write(position, bytes));
  give_back.Cancel();
  entry_.Size = static_cast<uint32_t>(position + bytes.size());
  entry_.SetFirstCluster(data.FirstCluster());
  return {};
}

// The clock is slow to read, so a run of writes gets the time of its first.
void Node::NoteModified() {
  if (std::exchange(uncommitted_, true)) return;
  entry_.Attributes |= EFI_FILE_ARCHIVE;
  entry_.Modification = Now();
  entry_.AccessDate = entry_.Modification.Date;
}

Result<NodeReference> Node::ChildAt(Slot slot) {
  TRY(MakeRoomForChild(slot));
  Node*& child = open_children_[slot];
  if (child == nullptr) child = TRY(MakeBox<Node>(storage_, NodeReference(*this), slot, (*contents_)[slot])).Release();
  return NodeReference(*child);
}

Result<void> Node::MakeRoomForChild(Slot slot) {
  return open_children_.Resize(std::max<size_t>(open_children_.size(), slot + 1));
}

NodeReference Node::LeaveParent() {
  if (parent_) parent_->open_children_[slot_] = nullptr;
  return std::move(parent_);
}

}  // namespace lumvo::firmware_core::devices::fat
