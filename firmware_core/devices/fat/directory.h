// The entries of one directory, held in memory with an index of their names.
#pragma once

#include "firmware_core/devices/fat/names.h"
#include "firmware_core/devices/fat/stream.h"

namespace lumvo::firmware_core::devices::fat {

// The number of an entry in its directory. A file is known by the slot of its short entry.
using Slot = uint32_t;

// Every change is written to the stream at once.
class Directory {
 public:
  static Result<Directory> Load(Storage& storage, Stream stream);

  // Writes a new subdirectory with its "." and "..", which take their times from the entry.
  static Result<Stream> Format(Storage& storage, DirectoryEntry entry, Cluster parent);

  const DirectoryEntry& operator[](Slot slot) const { return entries_[slot]; }
  Name NameAt(Slot slot) const;

  // By the long name or the short one, in any case.
  std::optional<Slot> Find(Text name) const;

  // The first file at or after a slot, "." and ".." included.
  std::optional<Slot> NextFile(uint64_t slot) const;

  std::optional<Slot> FindLabel() const;
  bool HoldsNoFiles() const;

  // Adds a file under a legal name; the entry's own name is replaced.
  Result<Slot> Add(Text name, DirectoryEntry entry);
  Result<void> AddLabel(const DirectoryEntry& entry) { return Place(std::span(&entry, 1)).Status(); }

  Result<void> Replace(Slot slot, const DirectoryEntry& entry) { return StoreAt(slot, std::span(&entry, 1)); }
  Result<void> Remove(Slot slot);

  // Makes ".." lead to another directory.
  Result<void> SetParent(Cluster parent);

 private:
  // A bucket only says where to look, so those of removed files do no harm until the next rebuild drops them.
  struct Bucket {
    static constexpr Slot kUnused = UINT32_MAX;

    uint32_t hash = 0;
    Slot slot = kUnused;
  };

  Directory(Storage& storage, Stream stream) : storage_(&storage), stream_(std::move(stream)) {}

  std::optional<LongName> LongNameAt(Slot slot) const { return LongNameOf(entries_.View().first(slot + 1)); }
  bool IsCalled(Slot slot, Text name) const;
  Result<void> RebuildIndex();
  void IndexFile(Slot slot);
  void IndexName(Text name, Slot slot);

  Result<void> ChooseAlias(DirectoryEntry& entry, Text name) const;
  Result<Slot> Place(std::span<const DirectoryEntry> entries);
  Slot FindGap(size_t count);
  Result<void> GrowTo(size_t count);
  Result<void> StoreAt(Slot first, std::span<const DirectoryEntry> entries);

  Storage* storage_;
  Stream stream_;
  Vector<DirectoryEntry> entries_;  // Up to the end mark.
  Slot first_gap_ = 0;              // No entry before it is free.
  Vector<Bucket> buckets_;          // A power of two of them, at most half in use.
  size_t used_buckets_ = 0;
};

}  // namespace lumvo::firmware_core::devices::fat
