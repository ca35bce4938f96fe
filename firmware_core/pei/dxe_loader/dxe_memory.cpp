// The stack, descriptor table and page tables of the DXE phase.
#include "firmware_core/pei/dxe_loader/dxe_memory.h"

#include "base/machine/processor.h"
#include "pei/lib/encryption.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"

namespace lumvo::firmware_core::pei::dxe_loader {
namespace {

using namespace lumvo::pei;

// Twice what the standard promises: shells may run inside shells.
constexpr uint64_t kStackSize = 256 * kKiB;

constexpr uint64_t kEferNoExecuteEnable = Bit(11);

Result<FixedArea> Allocate(uint64_t size) {
  const EFI_PHYSICAL_ADDRESS base = CallAllocatePages(EfiBootServicesData, PagesFor(size));
  if (base == 0) return EFI_OUT_OF_RESOURCES;
  return FixedArea{base, size};
}

// A hundred tables and more are usual, and every allocation lengthens the HOB list.
uint64_t TakeTablePage() {
  constexpr uint64_t kBatchSize = 32 * EFI_PAGE_SIZE;
  static constinit FixedArea batch{};
  if (batch.size == 0) batch = Allocate(kBatchSize).value_or(FixedArea{});
  if (batch.size == 0) return 0;
  batch.size -= EFI_PAGE_SIZE;
  return batch.End();
}

// The rest of the address space is left out: without 1 GiB pages its tables would take megabytes, and milliseconds.
Result<void> MapWhatExists(const PageTables& tables) {
  const PagingLevel pages = LargestPageLevel();
  TRY(tables.MapIdentity(0, 4 * kGiB, pages));
  for (const auto& resource : Hobs<EFI_HOB_RESOURCE_DESCRIPTOR>(CallGetHobList())) {
    const bool is_above_4_gib = resource.PhysicalStart + resource.ResourceLength > 4 * kGiB;
    if (is_above_4_gib) TRY(tables.MapIdentity(resource.PhysicalStart, resource.ResourceLength, pages));
  }
  return tables.MapIdentity(LoadPcd(kPcdPci64Base), LoadPcd(kPcdPci64Size), pages);
}

Result<void> ForbidExecution(const PageTables& tables, const FixedArea& area) {
  if (!HasNoExecutePages()) return {};
  WriteModelSpecificRegister(kEferMsr, ReadModelSpecificRegister(kEferMsr) | kEferNoExecuteEnable);
  return tables.Change(area.base, area.size, {.set = kPageNoExecute});
}

}  // namespace

Result<FixedArea> AllocateStack() {
  const FixedArea stack = TRY(Allocate(kStackSize));
  for (auto& hob : Hobs<EFI_HOB_MEMORY_ALLOCATION>(CallGetHobList())) {
    EFI_HOB_MEMORY_ALLOCATION_HEADER& allocation = hob.AllocDescriptor;
    if (allocation.Name == EFI_HOB_MEMORY_ALLOC_STACK_GUID) allocation.Name = {};
    if (allocation.MemoryBaseAddress == stack.base) allocation.Name = EFI_HOB_MEMORY_ALLOC_STACK_GUID;
  }
  return stack;
}

Result<void> MoveGdtToRam() {
  const hardware::DescriptorTable gdt = hardware::ReadGdtRegister();
  const FixedArea copy = TRY(Allocate(gdt.limit + 1));
  MemoryMove(MutableBytesAt(PointerAt(copy.base), copy.size), BytesAt(PointerAt(gdt.base), copy.size));
  hardware::WriteGdtRegister({gdt.limit, copy.base});
  return {};
}

Result<void> SwitchToFullPageTables(const FixedArea& stack) {
  const PageTables tables = TRY(PageTables::Create(ReadEncryptionMaskPcd(), TakeTablePage));
  TRY(MapWhatExists(tables));
  if (LoadPcd(kPcdSetNxForStack)) TRY(ForbidExecution(tables, stack));
  TRY(KeepPagesShared(tables));
  WriteCr3(tables.Root());
  return {};
}

}  // namespace lumvo::firmware_core::pei::dxe_loader
