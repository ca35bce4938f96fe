// Variables as records that follow each other in a fixed area of RAM, in the format of the flash, with a hash index. A
// changed variable gets a new record at the end; compaction takes back the room of the old ones.
#pragma once

#include <array>
#include <optional>

#include "base/memory/bytes.h"
#include "base/memory/sizes.h"
#include "uefi/lumvo/variable_store.h"
#include "uefi/runtime_services.h"

namespace lumvo::firmware_core::runtime {

struct VariableKey {
  Bytes name;  // With its terminator.
  EFI_GUID vendor;
};

// A view of a record, good until the log changes.
struct Variable {
  static constexpr size_t RecordSize(size_t name_size, size_t data_size) {
    return AlignUp(sizeof(StoredVariableHeader) + name_size + data_size, StoredVariableHeader::kAlignment);
  }
  size_t RecordSize() const { return RecordSize(key.name.size(), data.size()); }

  size_t offset;
  StoredVariableState state;
  VariableKey key;
  uint32_t attributes;
  Bytes data;
  EFI_TIME stamp;  // Of a signed write; zero for the others.
};

class VariableLog {
 public:
  // How many links the index needs for an area.
  static constexpr size_t LinksFor(size_t area_size) { return area_size / kSmallestRecord; }

  // Begins empty, whatever the area holds.
  void Attach(MutableBytes area, std::span<uint32_t> links);

  // Takes in the records that the area holds, up to the first damaged one. Says whether it was as a log leaves it; if
  // not, it has been put right.
  bool Recover();

  std::optional<Variable> Find(const VariableKey& key) const;
  std::optional<Variable> First() const { return LiveFrom(0); }
  std::optional<Variable> After(const Variable& variable) const {
    return LiveFrom(variable.offset + variable.RecordSize());
  }

  size_t Capacity() const { return area_.size(); }
  size_t RoomAtEnd() const { return area_.size() - end_; }
  size_t RoomAfterCompaction() const { return area_.size() - live_size_; }
  Bytes Used() const { return area_.first(end_); }

  // The value is `head` and then `tail`. There must be room at the end, and an older record is the caller's to retire.
  Variable Append(const VariableKey& key, uint32_t attributes, Bytes head, Bytes tail, const EFI_TIME& stamp = {});
  void Retire(const Variable& variable);
  void Compact();

  // Compacts and retires the variable, but gives its data, which is left just where the next Append wants its head.
  Bytes CompactForExtending(const VariableKey& key);

  // Lets the caller convert the log's two views to virtual addresses.
  void VisitViews(auto visit) {
    visit(area_);
    visit(links_);
  }

 private:
  static constexpr size_t kSmallestRecord = Variable::RecordSize(2 * sizeof(CHAR16), 0);
  static constexpr uint32_t kNoRecord = UINT32_MAX;

  Variable At(size_t offset) const;
  bool IsWellFormedAt(size_t offset) const;
  std::optional<Variable> LiveFrom(size_t offset) const;
  size_t BucketOf(const VariableKey& key) const;
  uint32_t& LinkOf(size_t offset) const { return links_[offset / kSmallestRecord]; }
  void Index(const Variable& variable);
  void Clear();
  void Pack();

  MutableBytes area_;
  size_t end_ = 0;
  size_t live_size_ = 0;
  std::array<uint32_t, 1024> buckets_{};  // The offset of each chain's first record.
  std::span<uint32_t> links_;
};

}  // namespace lumvo::firmware_core::runtime
