// Walks a list of hand-off blocks: `for (auto& resource : Hobs<EFI_HOB_RESOURCE_DESCRIPTOR>(list))`.
#pragma once

#include <optional>

#include "base/memory/bytes.h"
#include "uefi/pi/hob.h"

namespace lumvo::inline base {

inline constexpr size_t kHobAlignment = 8;

// The block as a record of one kind, or null when it is of another kind or too short.
template <class Record>
Record* HobAs(EFI_HOB_GENERIC_HEADER& hob) {
  if constexpr (requires { Record::kType; }) {
    if (hob.HobType != Record::kType || hob.HobLength < sizeof(Record)) return nullptr;
  }
  return reinterpret_cast<Record*>(&hob);
}

// What follows the fixed part of a block, with the padding at its end: the data of a GUID or pool HOB.
template <class Record>
MutableBytes HobData(Record& hob) {
  return MutableBytesAt(&hob + 1, hob.Header.HobLength - sizeof(hob));
}

namespace hob_detail {

struct Kind {
  std::optional<uint16_t> type;  // Any block without one.
  size_t least_length = 0;
};

// The walk itself, one copy for every kind of record that an image looks for: the next block of the kind from the
// place on, or null, with the place moved past it.
EFI_HOB_GENERIC_HEADER* Next(uint8_t*& next, size_t& left, Kind kind);

}  // namespace hob_detail

// The blocks of one kind, or all of them, from a given one on. The walk ends at the end-of-list block, and before one
// whose length is impossible or reaches past the size given. It sees blocks that are appended meanwhile.
template <class Record = EFI_HOB_GENERIC_HEADER>
class Hobs {
 public:
  explicit Hobs(void* first, size_t size = SIZE_MAX) : next_(static_cast<uint8_t*>(first)), left_(size) { Settle(); }

  // Null when there is none.
  Record* First() const { return record_; }

  Hobs begin() const { return *this; }
  std::nullptr_t end() const { return nullptr; }
  bool operator==(std::nullptr_t) const { return record_ == nullptr; }
  Record& operator*() const { return *record_; }
  void operator++() { Settle(); }

 private:
  void Settle() {
    constexpr hob_detail::Kind kKind = [] {
      if constexpr (requires { Record::kType; }) return hob_detail::Kind{Record::kType, sizeof(Record)};
      return hob_detail::Kind{};
    }();
    record_ = reinterpret_cast<Record*>(hob_detail::Next(next_, left_, kKind));
  }

  uint8_t* next_;
  size_t left_;
  Record* record_ = nullptr;
};

// The first GUID HOB of a name from a given block on, or null.
inline EFI_HOB_GUID_TYPE* FindNamedHob(void* first, const EFI_GUID& name) {
  for (auto& hob : Hobs<EFI_HOB_GUID_TYPE>(first)) {
    if (hob.Name == name) return &hob;
  }
  return nullptr;
}

// The data of the first GUID HOB named Data::kGuid, or null when there is none or it is too short.
template <class Data>
Data* FindHobData(void* first) {
  EFI_HOB_GUID_TYPE* hob = FindNamedHob(first, Data::kGuid);
  if (hob == nullptr || HobData(*hob).size() < sizeof(Data)) return nullptr;
  return reinterpret_cast<Data*>(HobData(*hob).data());
}

}  // namespace lumvo::inline base
