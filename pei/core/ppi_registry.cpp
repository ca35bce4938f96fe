// Installing and finding PPIs, and running notifies.
#include "pei/core/ppi_registry.h"

#include "pei/lib/services.h"

namespace lumvo::pei::core {
namespace {

// The descriptors to add, if each has one of the flags.
template <class Descriptor>
Result<std::span<const Descriptor>> CheckedList(const Descriptor* list, Descriptors extent, size_t flags) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  for (const Descriptor* last = list; (last->Flags & flags) != 0; ++last) {
    if (extent == Descriptors::kSingle || (last->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) != 0) {
      return std::span(list, last + 1);
    }
  }
  return EFI_INVALID_PARAMETER;
}

void FixList(const MigratedRanges& ranges, const auto& list, auto third_member) {
  ranges.FixMigratedPointer(list.entries);
  for (const auto& descriptor : list.View()) {
    ranges.FixMigratedPointer(descriptor);
    ranges.FixMigratedPointer(descriptor->Guid);
    ranges.FixMigratedPointer(descriptor->*third_member);
  }
}

}  // namespace

void PpiRegistry::RunMatchingNotifies(const auto& list, Indices notifies, Indices ppis) {
  for (size_t notify_index = notifies.first; notify_index < notifies.end; ++notify_index) {
    const EFI_PEI_NOTIFY_DESCRIPTOR* notify = list[notify_index];
    for (size_t ppi_index = ppis.first; ppi_index < ppis.end; ++ppi_index) {
      const EFI_PEI_PPI_DESCRIPTOR* ppi = ppis_[ppi_index];
      if (*ppi->Guid == *notify->Guid) Ignore(notify->Notify(FetchPeiServices(), notify, const_cast<void*>(ppi->Ppi)));
    }
  }
}

Result<void> PpiRegistry::AddPpiDescriptors(HobHeap& heap, const EFI_PEI_PPI_DESCRIPTOR* list, Descriptors extent) {
  const size_t first = ppis_.count;
  for (const auto& ppi : TRY(CheckedList(list, extent, EFI_PEI_PPI_DESCRIPTOR_PPI))) ppis_.Append(heap, &ppi);
  RunMatchingNotifies(callback_notifies_, {0, callback_notifies_.count}, {first, ppis_.count});
  return {};
}

Result<void> PpiRegistry::AddNotifyDescriptors(HobHeap& heap, const EFI_PEI_NOTIFY_DESCRIPTOR* list,
                                               Descriptors extent) {
  const size_t first = callback_notifies_.count;
  for (const auto& notify : TRY(CheckedList(list, extent, EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES))) {
    if ((notify.Flags & EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK) != 0) {
      callback_notifies_.Append(heap, &notify);
    } else {
      dispatch_notifies_.Append(heap, &notify);
    }
  }
  RunMatchingNotifies(callback_notifies_, {first, callback_notifies_.count}, {0, ppis_.count});
  return {};
}

Result<void> PpiRegistry::ReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* old_ppi, const EFI_PEI_PPI_DESCRIPTOR* new_ppi) {
  if (old_ppi == nullptr) return EFI_INVALID_PARAMETER;
  TRY(CheckedList(new_ppi, Descriptors::kSingle, EFI_PEI_PPI_DESCRIPTOR_PPI));
  for (size_t index = 0; index < ppis_.count; ++index) {
    if (ppis_[index] != old_ppi) continue;
    ppis_[index] = new_ppi;
    RunMatchingNotifies(callback_notifies_, {0, callback_notifies_.count}, {index, index + 1});
    return {};
  }
  return EFI_NOT_FOUND;
}

const EFI_PEI_PPI_DESCRIPTOR* PpiRegistry::LocatePpi(const EFI_GUID& guid, size_t instance) const {
  for (const EFI_PEI_PPI_DESCRIPTOR* descriptor : ppis_.View()) {
    if (*descriptor->Guid == guid && instance-- == 0) return descriptor;
  }
  return nullptr;
}

void PpiRegistry::RunDispatchNotifies() {
  do {
    while (matched_dispatch_notifies_ != dispatch_notifies_.count) {
      const Indices added{matched_dispatch_notifies_, dispatch_notifies_.count};
      RunMatchingNotifies(dispatch_notifies_, added, {0, matched_ppis_});
      matched_dispatch_notifies_ = added.end;
    }
    while (matched_ppis_ != ppis_.count) {
      const Indices added{matched_ppis_, ppis_.count};
      RunMatchingNotifies(dispatch_notifies_, {0, matched_dispatch_notifies_}, added);
      matched_ppis_ = added.end;
    }
  } while (matched_dispatch_notifies_ != dispatch_notifies_.count);
}

void PpiRegistry::FixDescriptorPointers(const MigratedRanges& ranges) {
  FixList(ranges, ppis_, &EFI_PEI_PPI_DESCRIPTOR::Ppi);
  FixList(ranges, callback_notifies_, &EFI_PEI_NOTIFY_DESCRIPTOR::Notify);
  FixList(ranges, dispatch_notifies_, &EFI_PEI_NOTIFY_DESCRIPTOR::Notify);
}

}  // namespace lumvo::pei::core
