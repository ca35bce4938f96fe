// Gives records the opaque numbers by which images know them. A number is never used again and is looked up before it
// is believed, so a stale or invented handle or event is an error and nothing worse.
#pragma once

#include <array>

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::dxe {

// A Record has the members `id`, of a pointer type, and `next_in_bucket`.
template <class Record, uint64_t kFirstNumber>
class Directory {
  using Id = decltype(Record::id);

 public:
  void Add(Record& record) {
    record.id = reinterpret_cast<Id>(kFirstNumber + kStep * count_++);
    record.next_in_bucket = std::exchange(BucketOf(record.id), &record);
  }

  void Remove(Record& record) { PlaceOf(record.id) = record.next_in_bucket; }

  Record* Find(Id id) { return PlaceOf(id); }

 private:
  static constexpr uint64_t kStep = 8;  // Callers may expect the alignment of a pointer.

  Record*& BucketOf(Id id) { return buckets_[AddressOf(id) / kStep % buckets_.size()]; }

  Record*& PlaceOf(Id id) {
    Record** place = &BucketOf(id);
    while (*place != nullptr && (*place)->id != id) place = &(*place)->next_in_bucket;
    return *place;
  }

  std::array<Record*, 256> buckets_{};
  uint64_t count_ = 0;
};

}  // namespace lumvo::firmware_core::dxe
