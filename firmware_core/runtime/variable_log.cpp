// Variables as records in a fixed area of RAM.
#include "firmware_core/runtime/variable_log.h"

#include <algorithm>

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"
#include "firmware_core/runtime/flash.h"

namespace lumvo::firmware_core::runtime {
namespace {

using enum StoredVariableState;

// A record that is being replaced holds until its successor is complete.
bool IsLive(StoredVariableState state) { return state == kAdded || state == kBeingReplaced; }

bool IsKnown(StoredVariableState state) {
  return IsLive(state) || state == kHeaderWritten || state == kDeleted || state == kReplaced;
}

bool IsName(Bytes name) {
  ByteReader reader(name);
  const auto characters = reader.ReadTerminatedText();
  return characters && !characters->empty() && reader.AtEnd();
}

}  // namespace

void VariableLog::Attach(MutableBytes area, std::span<uint32_t> links) {
  area_ = area;
  links_ = links;
  Clear();
}

bool VariableLog::Recover() {
  bool sound = true;
  Clear();
  while (IsWellFormedAt(end_)) {
    const Variable variable = At(end_);
    end_ += variable.RecordSize();
    if (!IsLive(variable.state)) continue;
    // The power went between writing a new record and retiring the old.
    if (const auto older = Find(variable.key)) {
      Retire(*older);
      sound = false;
    }
    Index(variable);
  }
  if (IsErased(area_.subspan(end_))) return sound;
  MemoryFill(area_.subspan(end_), kErasedFlashByte);
  return false;
}

std::optional<Variable> VariableLog::Find(const VariableKey& key) const {
  for (uint32_t offset = buckets_[BucketOf(key)]; offset != kNoRecord; offset = LinkOf(offset)) {
    const Variable variable = At(offset);
    if (variable.key.vendor == key.vendor && BytesEqual(variable.key.name, key.name)) return variable;
  }
  return std::nullopt;
}

Variable VariableLog::Append(const VariableKey& key, uint32_t attributes, Bytes head, Bytes tail,
                             const EFI_TIME& stamp) {
  const size_t data_size = head.size() + tail.size();
  const MutableBytes record = area_.subspan(end_, Variable::RecordSize(key.name.size(), data_size));
  ByteWriter writer(record);
  StoredVariableHeader header{.StartId = StoredVariableHeader::kStartId,
                              .State = kAdded,
                              .Attributes = attributes,
                              .NameSize = static_cast<uint32_t>(key.name.size()),
                              .DataSize = static_cast<uint32_t>(data_size),
                              .VendorGuid = key.vendor};
  static_assert(sizeof(header.TimeStamp) == sizeof(stamp));
  __builtin_memcpy(header.TimeStamp, &stamp, sizeof(stamp));
  writer.Write(header);
  writer.WriteBytes(key.name).WriteBytes(head).WriteBytes(tail);
  MemoryFill(record.subspan(writer.Position()), kErasedFlashByte);
  const Variable variable = At(std::exchange(end_, end_ + record.size()));
  Index(variable);
  return variable;
}

void VariableLog::Retire(const Variable& variable) {
  uint32_t* place = &buckets_[BucketOf(variable.key)];
  while (*place != variable.offset) place = &LinkOf(*place);
  *place = LinkOf(variable.offset);
  live_size_ -= variable.RecordSize();
  Store(area_, variable.offset + offsetof(StoredVariableHeader, State),
        variable.state == kAdded ? kDeleted : kReplaced);
}

void VariableLog::Compact() {
  const size_t old_end = end_;
  Pack();
  MemoryFill(area_.subspan(end_, old_end - end_), kErasedFlashByte);
}

Bytes VariableLog::CompactForExtending(const VariableKey& key) {
  Compact();
  const auto variable = Find(key);
  if (!variable) return {};
  const MutableBytes from_it = area_.first(end_).subspan(variable->offset);
  std::ranges::rotate(from_it, from_it.subspan(variable->RecordSize()).begin());
  end_ -= variable->RecordSize();
  Pack();
  return At(end_).data;
}

Variable VariableLog::At(size_t offset) const {
  const auto header = Load<StoredVariableHeader>(area_, offset);
  const Bytes body = area_.subspan(offset + sizeof(header));
  Variable variable{.offset = offset,
                    .state = header.State,
                    .key = {body.first(header.NameSize), header.VendorGuid},
                    .attributes = header.Attributes,
                    .data = body.subspan(header.NameSize, header.DataSize),
                    .stamp = {}};
  __builtin_memcpy(&variable.stamp, header.TimeStamp, sizeof(variable.stamp));
  return variable;
}

bool VariableLog::IsWellFormedAt(size_t offset) const {
  const auto header = ReadAt<StoredVariableHeader>(area_, offset);
  if (!header || header->StartId != StoredVariableHeader::kStartId || !IsKnown(header->State)) return false;
  if (Variable::RecordSize(header->NameSize, header->DataSize) > area_.size() - offset) return false;
  return !IsLive(header->State) || IsName(At(offset).key.name);
}

std::optional<Variable> VariableLog::LiveFrom(size_t offset) const {
  while (offset < end_) {
    const Variable variable = At(offset);
    if (IsLive(variable.state)) return variable;
    offset += variable.RecordSize();
  }
  return std::nullopt;
}

// The FNV-1a hash.
size_t VariableLog::BucketOf(const VariableKey& key) const {
  constexpr uint32_t kOffsetBasis = 0x811C9DC5;
  constexpr uint32_t kPrime = 0x01000193;
  uint32_t hash = kOffsetBasis ^ key.vendor.Data1;
  for (const uint8_t byte : key.name) hash = (hash ^ byte) * kPrime;
  return (hash ^ hash >> 16) % buckets_.size();
}

void VariableLog::Index(const Variable& variable) {
  LinkOf(variable.offset) = std::exchange(buckets_[BucketOf(variable.key)], static_cast<uint32_t>(variable.offset));
  live_size_ += variable.RecordSize();
}

void VariableLog::Clear() {
  end_ = live_size_ = 0;
  buckets_.fill(kNoRecord);
}

// Moves the live records to the start, and indexes them anew.
void VariableLog::Pack() {
  const size_t old_end = end_;
  Clear();
  for (size_t offset = 0; offset < old_end;) {
    const Variable variable = At(offset);
    const Bytes record = area_.subspan(offset, variable.RecordSize());
    offset += record.size();
    if (!IsLive(variable.state)) continue;
    MemoryMove(area_.subspan(end_), record);
    Index(At(std::exchange(end_, end_ + record.size())));
  }
}

}  // namespace lumvo::firmware_core::runtime
