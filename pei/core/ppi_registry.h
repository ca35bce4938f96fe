// The installed PPIs, and the notifies that wait for them. Descriptors are not copied: they must stay valid.
#pragma once

#include "pei/core/migrated_ranges.h"
#include "pei/core/pool_list.h"
#include "uefi/pi/pei_services.h"

namespace lumvo::pei::core {

// Whether a call takes a whole list of descriptors, or its first one only.
enum class Descriptors { kList, kSingle };

class PpiRegistry {
 public:
  // Both add nothing when a descriptor is of the wrong kind, and otherwise run the callback notifies that now match.
  Result<void> AddPpiDescriptors(HobHeap& heap, const EFI_PEI_PPI_DESCRIPTOR* list,
                                 Descriptors extent = Descriptors::kList);
  Result<void> AddNotifyDescriptors(HobHeap& heap, const EFI_PEI_NOTIFY_DESCRIPTOR* list,
                                    Descriptors extent = Descriptors::kList);

  Result<void> ReInstallPpi(const EFI_PEI_PPI_DESCRIPTOR* old_ppi, const EFI_PEI_PPI_DESCRIPTOR* new_ppi);

  // The descriptor, or null.
  const EFI_PEI_PPI_DESCRIPTOR* LocatePpi(const EFI_GUID& guid, size_t instance = 0) const;

  // The interface, or null.
  template <class Ppi>
  const Ppi* Find(const EFI_GUID& guid = Ppi::kGuid, size_t instance = 0) const {
    const EFI_PEI_PPI_DESCRIPTOR* descriptor = LocatePpi(guid, instance);
    return descriptor == nullptr ? nullptr : static_cast<const Ppi*>(descriptor->Ppi);
  }

  // Matches every pair of a PPI and a dispatch notify once, also those that the notifies add.
  void RunDispatchNotifies();

  void FixDescriptorPointers(const MigratedRanges& ranges);

 private:
  struct Indices {
    size_t first;
    size_t end;
  };

  void RunMatchingNotifies(const auto& list, Indices notifies, Indices ppis);

  PoolList<const EFI_PEI_PPI_DESCRIPTOR*, 64> ppis_;
  PoolList<const EFI_PEI_NOTIFY_DESCRIPTOR*, 32> callback_notifies_;
  PoolList<const EFI_PEI_NOTIFY_DESCRIPTOR*, 8> dispatch_notifies_;
  size_t matched_ppis_ = 0;
  size_t matched_dispatch_notifies_ = 0;
};

}  // namespace lumvo::pei::core
