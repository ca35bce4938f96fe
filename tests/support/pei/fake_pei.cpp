// PPIs, callback notifies, HOBs and allocations. Nothing moves and nothing is dispatched.
#include "tests/support/pei/fake_pei.h"

#include <algorithm>

#include "base/memory/sizes.h"
#include "firmware_core/pei/pcd/pcd_access.h"
#include "pei/lib/hobs.h"
#include "tests/support/check.h"
#include "tools/pcd/image_builder.h"

namespace lumvo::tests {

FakePei::FakePei() : hobs_(32 * kKiB, 0xFF) {
  FillTable();
  pei::IdtServicesSlot() = &handle_.table;
  static const std::vector<uint8_t> image = tools::pcd::BuildPeiImage();
  EXPECT_OK(firmware_core::pei::pcd::InstallPcdAccess(image));
}

FakePei& FakePei::From(const EFI_PEI_SERVICES** services) { return *reinterpret_cast<Handle*>(services)->owner; }

void FakePei::FillTable() {
  table_.InstallPpi = [](auto self, auto list) { return From(self).InstallPpi(list); };
  table_.NotifyPpi = [](auto self, auto notify) { return From(self).NotifyPpi(notify); };
  table_.LocatePpi = [](auto self, auto... rest) { return From(self).LocatePpi(rest...); };
  table_.CreateHob = [](auto self, auto... rest) { return From(self).CreateHob(rest...); };
  table_.AllocatePages = [](auto self, auto... rest) { return From(self).AllocatePages(rest...); };
  table_.ReInstallPpi = [](auto self, auto old_ppi, auto new_ppi) {
    std::ranges::replace(From(self).ppis_, old_ppi, new_ppi);
    return EFI_SUCCESS;
  };
  table_.GetBootMode = [](auto self, auto mode) { return *mode = From(self).boot_mode, EFI_SUCCESS; };
  table_.SetBootMode = [](auto self, auto mode) { return From(self).boot_mode = mode, EFI_SUCCESS; };
  table_.GetHobList = [](auto self, auto list) { return *list = From(self).hobs_.data(), EFI_SUCCESS; };
  table_.InstallPeiMemory = [](auto self, auto base, auto size) {
    return From(self).memory = {base, size}, EFI_SUCCESS;
  };
  table_.FreePages = [](auto self, auto, auto pages) { return From(self).freed_pages += pages, EFI_SUCCESS; };
  table_.AllocatePool = [](auto self, auto size, auto buffer) {
    if (From(self).pool_is_full) return EFI_OUT_OF_RESOURCES;
    *buffer = From(self).pool_.emplace_back(size).data();
    return EFI_SUCCESS;
  };
  table_.ReportStatusCode = [](auto self, auto type, auto value, auto...) {
    From(self).status_codes.emplace_back(type, value);
    return EFI_SUCCESS;
  };
}

EFI_STATUS FakePei::InstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list) {
  const size_t first = ppis_.size();
  do ppis_.push_back(list);
  while ((list++->Flags & EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST) == 0);
  for (const auto* ppi : std::vector(ppis_.begin() + first, ppis_.end())) {
    for (const auto* notify : std::vector(notifies_)) {
      if (*notify->Guid == *ppi->Guid) Ignore(notify->Notify(&handle_.table, notify, const_cast<void*>(ppi->Ppi)));
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS FakePei::NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* notify) {
  notifies_.push_back(notify);
  for (const auto* ppi : std::vector(ppis_)) {
    if (*notify->Guid == *ppi->Guid) Ignore(notify->Notify(&handle_.table, notify, const_cast<void*>(ppi->Ppi)));
  }
  return EFI_SUCCESS;
}

EFI_STATUS FakePei::LocatePpi(const EFI_GUID* guid, size_t instance, const EFI_PEI_PPI_DESCRIPTOR** descriptor,
                              void** ppi) {
  for (const auto* installed : ppis_) {
    if (*installed->Guid != *guid || instance-- != 0) continue;
    *descriptor = installed;
    *ppi = const_cast<void*>(installed->Ppi);
    return EFI_SUCCESS;
  }
  return EFI_NOT_FOUND;
}

// The unused bytes are 0xFF, which reads as the end of the list.
EFI_STATUS FakePei::CreateHob(uint16_t type, uint16_t length, void** hob) {
  length = static_cast<uint16_t>(AlignUp(length, kHobAlignment));
  if (length + sizeof(EFI_HOB_GENERIC_HEADER) > hobs_.size() - hobs_end_) return EFI_OUT_OF_RESOURCES;
  Store(hobs_, hobs_end_, EFI_HOB_GENERIC_HEADER{type, length, 0});
  *hob = &hobs_[std::exchange(hobs_end_, hobs_end_ + length)];
  return EFI_SUCCESS;
}

EFI_STATUS FakePei::AllocatePages(EFI_MEMORY_TYPE type, size_t pages, EFI_PHYSICAL_ADDRESS* address) {
  if (allocations_left == 0 || pages > (memory.size - allocated_) / EFI_PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  --allocations_left;
  allocated_ += pages * EFI_PAGE_SIZE;
  *address = AlignDown(memory.End(), EFI_PAGE_SIZE) - allocated_;
  pei::AddMemoryAllocationHob(*address, pages * EFI_PAGE_SIZE, type);
  return EFI_SUCCESS;
}

}  // namespace lumvo::tests
