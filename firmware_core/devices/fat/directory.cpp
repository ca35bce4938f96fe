// Finds, adds and removes the entries of a directory.
#include "firmware_core/devices/fat/directory.h"

#include "base/containers/scope_exit.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

constexpr size_t kMostEntries = 65536;
constexpr size_t kEntrySize = sizeof(DirectoryEntry);
constexpr size_t kNamesPerFile = 2;
constexpr Slot kParentSlot = 1;

// A file's entry with its long name.
using EntryGroup = std::array<DirectoryEntry, kMostLongNameEntries + 1>;

DirectoryEntry DotEntry(DirectoryEntry entry, size_t dots, Cluster cluster) {
  entry.Name.fill(' ');
  std::fill_n(entry.Name.begin(), dots, '.');
  entry.Attributes = DirectoryEntry::kDirectory;
  entry.CaseFlags = 0;
  entry.SetFirstCluster(cluster);
  return entry;
}

}  // namespace

Result<Directory> Directory::Load(Storage& storage, Stream stream) {
  const uint64_t count = stream.Capacity() / kEntrySize;
  if (count == 0 || count > kMostEntries) return EFI_VOLUME_CORRUPTED;
  Directory directory(storage, std::move(stream));
  Vector<DirectoryEntry>& entries = directory.entries_;
  entries = TRY(Vector<DirectoryEntry>::ForOverwrite(count));
  TRY(directory.stream_.Read(0, MutableBytesOf(entries)));
  const auto* end = entries.FindIf([](const auto& entry) { return entry.Name[0] == DirectoryEntry::kEndMark; });
  if (end != nullptr) entries.Truncate(static_cast<size_t>(end - entries.begin()));
  TRY(directory.RebuildIndex());
  return directory;
}

Result<Stream> Directory::Format(Storage& storage, DirectoryEntry entry, Cluster parent) {
  Buffer cluster = TRY(Buffer::OfSize(storage.geometry.cluster_size));
  Stream stream = TRY(Stream::OfChain(storage, kNoCluster));
  TRY(stream.Reserve(cluster.size()));
  ScopeExit give_back([&] { Ignore(stream.Trim(0)); });
  Store(cluster, 0, std::array{DotEntry(entry, 1, stream.FirstCluster()), DotEntry(entry, 2, parent)});
  TRY(stream.Write(0, cluster));
  TRY(storage.table.WriteBack());
  give_back.Cancel();
  return stream;
}

Name Directory::NameAt(Slot slot) const {
  const auto long_name = LongNameAt(slot);
  return long_name ? long_name->name : ShortNameOf(entries_[slot]);
}

std::optional<Slot> Directory::Find(Text name) const {
  const uint32_t hash = HashName(name);
  for (size_t probe = hash;; ++probe) {
    const Bucket& bucket = buckets_[probe & (buckets_.size() - 1)];
    if (bucket.slot == Bucket::kUnused) return std::nullopt;
    if (bucket.hash == hash && IsCalled(bucket.slot, name)) return bucket.slot;
  }
}

std::optional<Slot> Directory::NextFile(uint64_t slot) const {
  for (; slot < entries_.size(); ++slot) {
    if (entries_[slot].IsFile()) return static_cast<Slot>(slot);
  }
  return std::nullopt;
}

std::optional<Slot> Directory::FindLabel() const {
  const auto* label = entries_.FindIf([](const DirectoryEntry& entry) { return entry.IsLabel(); });
  if (label == nullptr) return std::nullopt;
  return static_cast<Slot>(label - entries_.begin());
}

bool Directory::HoldsNoFiles() const {
  return std::none_of(entries_.begin(), entries_.end(),
                      [](const DirectoryEntry& entry) { return entry.IsFile() && !IsDotName(ShortNameOf(entry)); });
}

Result<Slot> Directory::Add(Text name, DirectoryEntry entry) {
  if (used_buckets_ + kNamesPerFile > buckets_.size() / 2) TRY(RebuildIndex());
  size_t long_entries = 0;
  if (!TrySetShortName(entry, name)) {
    TRY(ChooseAlias(entry, name));
    long_entries = CountLongNameEntries(name);
  }
  EntryGroup group;
  const auto entries = std::span(group).first(long_entries + 1);
  entries.back() = entry;
  SetLongName(entries, name);
  const Slot slot = TRY(Place(entries)) + static_cast<Slot>(long_entries);
  IndexFile(slot);
  return slot;
}

Result<void> Directory::Remove(Slot slot) {
  const auto long_name = LongNameAt(slot);
  const Slot first = slot - static_cast<Slot>(long_name ? long_name->entry_count : 0);
  EntryGroup group;
  const auto entries = std::span(group).first(slot - first + 1);
  std::copy_n(&entries_[first], entries.size(), entries.begin());
  for (DirectoryEntry& entry : entries) entry.Name[0] = DirectoryEntry::kFreeMark;
  first_gap_ = std::min(first_gap_, first);
  return StoreAt(first, entries);
}

Result<void> Directory::SetParent(Cluster parent) {
  if (entries_.size() <= kParentSlot || Text(ShortNameOf(entries_[kParentSlot])) != u"..") return {};
  return Replace(kParentSlot, DotEntry(entries_[kParentSlot], 2, parent));
}

bool Directory::IsCalled(Slot slot, Text name) const {
  if (!entries_[slot].IsFile()) return false;
  return SameName(ShortNameOf(entries_[slot]), name) || SameName(NameAt(slot), name);
}

// Leaves room for half as many files again, so that rebuilding costs each addition a constant share.
Result<void> Directory::RebuildIndex() {
  const auto files = static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const DirectoryEntry& entry) { return entry.IsFile(); }));
  buckets_ = TRY(Vector<Bucket>::OfSize(std::bit_ceil((files + 1) * kNamesPerFile * 3)));
  used_buckets_ = 0;
  for (auto slot = NextFile(0); slot; slot = NextFile(*slot + 1)) IndexFile(*slot);
  return {};
}

void Directory::IndexFile(Slot slot) {
  IndexName(ShortNameOf(entries_[slot]), slot);
  if (const auto long_name = LongNameAt(slot)) IndexName(long_name->name, slot);
}

void Directory::IndexName(Text name, Slot slot) {
  const uint32_t hash = HashName(name);
  for (size_t probe = hash;; ++probe) {
    Bucket& bucket = buckets_[probe & (buckets_.size() - 1)];
    if (bucket.slot != Bucket::kUnused) continue;
    bucket = {hash, slot};
    ++used_buckets_;
    return;
  }
}

Result<void> Directory::ChooseAlias(DirectoryEntry& entry, Text name) const {
  for (uint32_t attempt = 0; attempt <= kNamesPerFile * kMostEntries; ++attempt) {
    SetAlias(entry, name, attempt);
    if (!Find(ShortNameOf(entry))) return {};
  }
  return EFI_VOLUME_FULL;
}

// Gives the first slot. Gaps are searched only when the end has no room.
Result<Slot> Directory::Place(std::span<const DirectoryEntry> entries) {
  auto first = static_cast<Slot>(entries_.size());
  if ((first + entries.size()) * kEntrySize > stream_.Capacity()) first = FindGap(entries.size());
  TRY(GrowTo(first + entries.size()));
  TRY(StoreAt(first, entries));
  return first;
}

// A run of free entries that is long enough, or one that reaches the end and so can be made longer.
Slot Directory::FindGap(size_t count) {
  while (first_gap_ < entries_.size() && !entries_[first_gap_].IsFree()) ++first_gap_;
  Slot start = first_gap_;
  for (Slot slot = start; slot < entries_.size() && slot - start < count; ++slot) {
    if (!entries_[slot].IsFree()) start = slot + 1;
  }
  return start;
}

// Makes room for so many entries; new ones are free.
Result<void> Directory::GrowTo(size_t count) {
  const size_t old_count = entries_.size();
  if (count <= old_count) return {};
  if (count > kMostEntries) return EFI_VOLUME_FULL;
  TRY(entries_.Resize(count));
  const uint64_t old_capacity = stream_.Capacity();
  ScopeExit shrink([&] {
    entries_.Truncate(old_count);
    Ignore(stream_.Trim(old_capacity));
  });
  TRY(stream_.Reserve(count * kEntrySize));
  if (stream_.Capacity() > old_capacity) {
    TRY(stream_.WriteZeros(old_capacity, stream_.Capacity() - old_capacity));
    TRY(storage_->table.WriteBack());
  } else if (count * kEntrySize < old_capacity) {
    TRY(stream_.WriteZeros(count * kEntrySize, kEntrySize));  // What follows an end mark may be anything.
  }
  shrink.Cancel();
  return {};
}

Result<void> Directory::StoreAt(Slot first, std::span<const DirectoryEntry> entries) {
  const Result<void> outcome = stream_.Write(first * kEntrySize, BytesOf(entries));
  if (outcome) std::copy(entries.begin(), entries.end(), &entries_[first]);
  // End marks that a failed write left must not get entries behind them.
  while (!entries_.empty() && entries_.back().Name[0] == DirectoryEntry::kEndMark) entries_.PopBack();
  return outcome;
}

}  // namespace lumvo::firmware_core::devices::fat
