// As much of a PEI core as a module needs, with the real configuration database. It runs on the current FakeQemu.
#pragma once

#include <list>
#include <vector>

#include "base/formats/hob_list.h"
#include "pei/lib/services.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::tests {

class FakePei {
 public:
  FakePei();
  FakePei(const FakePei&) = delete;

  // Where modules that run later would be given pages from.
  void SkipBringUp() { memory = {0x1000'0000, 0x1000'0000}; }

  // The HOBs of a kind, in order.
  template <class Record>
  std::vector<Record> All() {
    std::vector<Record> records;
    for (const Record& record : Hobs<Record>(hobs_.data())) records.push_back(record);
    return records;
  }

  FixedArea memory{};
  EFI_BOOT_MODE boot_mode = BOOT_WITH_FULL_CONFIGURATION;
  std::vector<std::pair<EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE>> status_codes;
  size_t allocations_left = SIZE_MAX;  // Of pages.
  bool pool_is_full = false;
  uint64_t freed_pages = 0;

 private:
  static FakePei& From(const EFI_PEI_SERVICES** services);
  EFI_STATUS InstallPpi(const EFI_PEI_PPI_DESCRIPTOR* list);
  EFI_STATUS NotifyPpi(const EFI_PEI_NOTIFY_DESCRIPTOR* notify);
  EFI_STATUS LocatePpi(const EFI_GUID* guid, size_t instance, const EFI_PEI_PPI_DESCRIPTOR** descriptor, void** ppi);
  EFI_STATUS CreateHob(uint16_t type, uint16_t length, void** hob);
  EFI_STATUS AllocatePages(EFI_MEMORY_TYPE type, size_t pages, EFI_PHYSICAL_ADDRESS* address);
  void FillTable();

  struct Handle {
    const EFI_PEI_SERVICES* table;
    FakePei* owner;
  };

  EFI_PEI_SERVICES table_{};
  Handle handle_{&table_, this};
  std::vector<uint8_t> hobs_;
  size_t hobs_end_ = 0;
  uint64_t allocated_ = 0;
  std::list<std::vector<uint8_t>> pool_;
  std::vector<const EFI_PEI_PPI_DESCRIPTOR*> ppis_;
  std::vector<const EFI_PEI_NOTIFY_DESCRIPTOR*> notifies_;
};

}  // namespace lumvo::tests
