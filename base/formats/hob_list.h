// Walks a list of hand-off blocks: `for (auto& resource : Hobs<EFI_HOB_RESOURCE_DESCRIPTOR>(list))`.
#pragma once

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

// The walk that every kind of Hobs shares, so that an image holds one copy of it however many kinds it walks.
class HobWalk {
 protected:
  HobWalk(void* first, size_t size) : next_(static_cast<uint8_t*>(first)), left_(size) {}

  // The next block that is at least `size` long and, when `typed`, of `type`; null at the end.
  [[gnu::noinline]] EFI_HOB_GENERIC_HEADER* Next(bool typed, uint16_t type, size_t size) {
    while (next_ != nullptr && left_ >= sizeof(EFI_HOB_GENERIC_HEADER)) {
      auto& hob = *reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(next_);
      const size_t length = hob.HobLength;
      if (hob.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) return nullptr;
      if (length == 0 || length % kHobAlignment != 0 || length > left_) return nullptr;
      next_ += length;
      left_ -= length;
      if (!typed || (hob.HobType == type && length >= size)) return &hob;
    }
    return nullptr;
  }

 private:
  uint8_t* next_;
  size_t left_;
};

// The blocks of one kind, or all of them, from a given one on. The walk ends at the end-of-list block, and before one
// whose length is impossible or reaches past the size given. It sees blocks that are appended meanwhile.
template <class Record = EFI_HOB_GENERIC_HEADER>
class Hobs : HobWalk {
 public:
  explicit Hobs(void* first, size_t size = SIZE_MAX) : HobWalk(first, size) { Settle(); }

  // Null when there is none.
  Record* First() const { return record_; }

  Hobs begin() const { return *this; }
  std::nullptr_t end() const { return nullptr; }
  bool operator==(std::nullptr_t) const { return record_ == nullptr; }
  Record& operator*() const { return *record_; }
  void operator++() { Settle(); }

 private:
  void Settle() {
    constexpr bool kTyped = requires { Record::kType; };
    EFI_HOB_GENERIC_HEADER* hob = nullptr;
    if constexpr (kTyped) {
      hob = Next(true, Record::kType, sizeof(Record));
    } else {
      hob = Next(false, 0, 0);
    }
    record_ = reinterpret_cast<Record*>(hob);
  }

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
