// Adds hand-off blocks to the list, and finds them there. A builder that has no result adds nothing when there is no
// room.
#pragma once

#include "base/formats/hob_list.h"
#include "pei/lib/services.h"

namespace lumvo::pei::inline lib {

inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE kUsableResource =
    EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED | EFI_RESOURCE_ATTRIBUTE_TESTED;
inline constexpr EFI_RESOURCE_ATTRIBUTE_TYPE kUncachedResource = kUsableResource | EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE;

// Adds a copy of a record, whose header is filled in. Null on failure.
template <class Record>
Record* AddHob(Record record) {
  auto* hob = static_cast<Record*>(CallCreateHob(Record::kType, sizeof(Record)));
  if (hob == nullptr) return nullptr;
  record.Header = hob->Header;
  *hob = record;
  return hob;
}

// Each gives the data area, or null. What AddGuidHob gives is zeroed.
void* AddGuidHob(const EFI_GUID& name, size_t size);
void* AddGuidHobCopy(const EFI_GUID& name, Bytes data);

template <class Data>
Data* AddGuidHobCopy(const Data& data) {
  return static_cast<Data*>(AddGuidHobCopy(Data::kGuid, BytesOf(data)));
}

void AddResourceHob(EFI_RESOURCE_TYPE type, EFI_RESOURCE_ATTRIBUTE_TYPE attributes, uint64_t start, uint64_t length);
void AddMmioResourceHob(uint64_t start, uint64_t length);
void AddSystemMemoryHob(uint64_t start, uint64_t length);
void AddMemoryAllocationHob(uint64_t base, uint64_t length, EFI_MEMORY_TYPE type);
void AddCpuHob(uint8_t memory_space_bits);

// The first HOB of a name, or null. To go on from there, walk Hobs<EFI_HOB_GUID_TYPE>.
inline EFI_HOB_GUID_TYPE* FindGuidHob(const EFI_GUID& name) { return FindNamedHob(CallGetHobList(), name); }

// The data of the first HOB named Data::kGuid, or null.
template <class Data>
Data* FindGuidHob() {
  return FindHobData<Data>(CallGetHobList());
}

}  // namespace lumvo::pei::inline lib
