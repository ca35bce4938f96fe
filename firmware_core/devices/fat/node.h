// A file or directory that is in use. There is one node for it, however many handles are open on it.
#pragma once

#include "firmware_core/devices/fat/directory.h"

namespace lumvo::firmware_core::devices::fat {

class Node;

// Keeps a node, and through it all the directories above it, in memory.
class NodeReference {
 public:
  NodeReference() = default;
  explicit NodeReference(Node& node);
  NodeReference(const NodeReference& other) : NodeReference() {
    if (other) *this = NodeReference(*other);
  }
  NodeReference(NodeReference&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
  NodeReference& operator=(NodeReference other) noexcept {
    std::swap(node_, other.node_);
    return *this;
  }
  ~NodeReference();

  Node* Get() const { return node_; }
  Node* operator->() const { return node_; }
  Node& operator*() const { return *node_; }
  explicit operator bool() const { return node_ != nullptr; }

 private:
  Node* node_ = nullptr;
};

// Changes to a file's size and times stay here until Commit. The steps of each change are ordered so that losing power
// between them can orphan clusters, but leaves no entry that leads to free ones.
class Node {
 public:
  static constexpr uint64_t kLargestFile = UINT32_MAX;

  Node(Storage& storage, NodeReference parent, Slot slot, const DirectoryEntry& entry)
      : storage_(storage), parent_(std::move(parent)), slot_(slot), entry_(entry) {}

  static Result<NodeReference> CreateRoot(Storage& storage);

  bool IsRoot() const { return !parent_ && !deleted_; }
  bool IsDeleted() const { return deleted_; }
  bool IsDirectory() const { return entry_.IsDirectory(); }
  bool IsReadOnly() const;
  const NodeReference& Parent() const { return parent_; }
  const DirectoryEntry& Entry() const { return entry_; }
  Name GetName() const;

  // Of a directory.
  bool HasLoadedContents() const { return static_cast<bool>(contents_); }
  Result<Directory*> Contents();
  Result<NodeReference> OpenChild(Text name);
  Result<NodeReference> CreateChild(Text name, uint8_t attributes);
  DirectoryEntry EntryOfChild(Slot slot) const;  // With what an open child has not committed yet.

  // Of a file. A read must lie within it; a write may begin beyond its end.
  Result<void> Read(uint64_t position, MutableBytes bytes);
  Result<void> Write(uint64_t position, Bytes bytes);
  Result<void> Resize(uint64_t size);

  // Takes those attributes and times in which the second entry differs from the first.
  void ChangeDetails(const DirectoryEntry& from, const DirectoryEntry& to);

  Result<void> MoveTo(Node& directory, Text name);
  Result<void> Delete();
  Result<void> Commit();

 private:
  friend class NodeReference;

  Cluster FirstCluster() const;
  Cluster ClusterForChildren() const { return IsRoot() ? kNoCluster : FirstCluster(); }
  Result<Stream> OpenStream() const;
  Result<Stream*> Data();
  Result<void> Extend(uint64_t position, Bytes bytes);
  void NoteModified();

  Node* OpenChildAt(Slot slot) const { return slot < open_children_.size() ? open_children_[slot] : nullptr; }
  Result<NodeReference> ChildAt(Slot slot);
  Result<void> MakeRoomForChild(Slot slot);
  NodeReference LeaveParent();

  Storage& storage_;
  size_t references_ = 0;
  NodeReference parent_;
  Slot slot_;
  DirectoryEntry entry_;
  bool uncommitted_ = false;
  bool deleted_ = false;
  std::optional<Stream> data_;
  Box<Directory> contents_;
  Vector<Node*> open_children_;  // By slot.
};

}  // namespace lumvo::firmware_core::devices::fat
