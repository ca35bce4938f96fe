// Compares the pages of each type that this boot used with the plan, and stores a new plan if the next boot needs one.
#include "boot/memory_types.h"

#include "base/formats/hob_list.h"
#include "base/services/protocol.h"
#include "boot/status_codes.h"
#include "uefi/lumvo/memory_type_information.h"

namespace lumvo::boot {
namespace {

constexpr TerminatedText kVariable = u"MemoryTypeInformation";
constexpr uint32_t kAttributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint64_t kFewestPages = 4;

// A quarter more than is used, once that outgrows the plan. Only default settings give back what is far too much.
constexpr uint32_t PagesForNextBoot(uint64_t planned, uint64_t used, bool may_shrink) {
  const bool plan_anew = used > planned || (may_shrink && planned > used + used / 2);
  const uint64_t pages = plan_anew ? used + used / 4 : planned;
  return pages == 0 ? 0 : static_cast<uint32_t>(std::clamp<uint64_t>(pages, kFewestPages, UINT32_MAX));
}

const MemoryTypePageCount* FindType(const MemoryTypePageCount* table, uint32_t type) {
  for (; table->Type != EfiMaxMemoryType; ++table) {
    if (table->Type == type) return table;
  }
  return nullptr;
}

bool IsVariableStored() {
  size_t size = 0;
  return RuntimeServices().GetVariable(kVariable.CString(), &MemoryTypePageCount::kGuid, nullptr, &size, nullptr) ==
         EFI_BUFFER_TOO_SMALL;
}

Result<void> Update() {
  const auto* in_use = static_cast<MemoryTypePageCount*>(TRY(FindConfigurationTable(MemoryTypePageCount::kGuid)));
  void* hobs = TRY(FindConfigurationTable(EFI_HOB_LIST_GUID));
  const EFI_BOOT_MODE mode = static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(hobs)->BootMode;
  EFI_HOB_GUID_TYPE* hob = FindNamedHob(hobs, MemoryTypePageCount::kGuid);
  if (mode == BOOT_IN_RECOVERY_MODE || hob == nullptr) return {};

  const Bytes planned = HobData(*hob);
  auto plan = TRY(Vector<MemoryTypePageCount>::CopyOf(
      {reinterpret_cast<const MemoryTypePageCount*>(planned.data()), planned.size() / sizeof(MemoryTypePageCount)}));
  const bool default_settings = mode == BOOT_WITH_DEFAULT_SETTINGS;
  bool changed = default_settings || !IsVariableStored();
  for (MemoryTypePageCount& entry : plan) {
    if (entry.Type == EfiMaxMemoryType) break;
    const MemoryTypePageCount* used = FindType(in_use, entry.Type);
    if (used == nullptr) continue;
    const uint32_t pages = PagesForNextBoot(entry.NumberOfPages, used->NumberOfPages, default_settings);
    changed |= std::exchange(entry.NumberOfPages, pages) != pages;
  }
  if (changed) SetVariableReportingFailure(kVariable, MemoryTypePageCount::kGuid, kAttributes, BytesOf(plan));
  return {};
}

}  // namespace

void UpdateMemoryTypeInformation() { Ignore(Update()); }

}  // namespace lumvo::boot
