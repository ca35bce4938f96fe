// Copying temporary RAM, and correcting the pointers into it.
#include "pei/core/migration.h"

#include <algorithm>

#include "base/machine/hardware.h"
#include "base/memory/sizes.h"
#include "pei/core/foundation.h"
#include "uefi/ppi/reset_stage.h"

namespace lumvo::pei::core {
namespace {

constexpr uint64_t kLargestStack = 128 * kKiB;

void Copy(uint64_t to, uint64_t from, uint64_t size) {
  MemoryMove(MutableBytesAt(PointerAt(to), size), BytesAt(PointerAt(from), size));
}

void Copy(const MigratedRange& range) { Copy(range.new_base, range.old_base, range.size); }

uint64_t HoleSize(const EFI_SEC_PEI_HAND_OFF& hand_off) {
  return hand_off.TemporaryRamSize - hand_off.PeiTemporaryRamSize - hand_off.StackSize;
}

// The holes lie one after the other from the given address.
std::array<MigratedRange, 3> PlaceHoles(const EFI_SEC_PEI_HAND_OFF& hand_off, const MigratedRanges& ranges,
                                        uint64_t to) {
  const bool heap_is_lower = ranges.heap.old_base < ranges.stack.old_base;
  const MigratedRange& lower = heap_is_lower ? ranges.heap : ranges.stack;
  const MigratedRange& upper = heap_is_lower ? ranges.stack : ranges.heap;
  const auto hole = [&to](uint64_t start, uint64_t end) {
    return MigratedRange{start, end - start, std::exchange(to, to + (end - start))};
  };
  const uint64_t base = AddressOf(hand_off.TemporaryRamBase);
  return {hole(base, lower.old_base), hole(lower.old_base + lower.size, upper.old_base),
          hole(upper.old_base + upper.size, base + hand_off.TemporaryRamSize)};
}

// When the platform has moved temporary RAM as a whole, the pages are taken from its copy.
void MigrateTemporaryPages(PeiFoundationRecord& record, bool heap_already_copied) {
  const MigratedRange& heap = record.migrated.heap;
  const auto& current =
      heap_already_copied ? *PointerAt<EFI_HOB_HANDOFF_INFO_TABLE>(heap.new_base) : record.heap.Handoff();
  MigratedRange& pages = record.migrated.pages;
  pages = {.old_base = current.EfiFreeMemoryTop, .size = current.EfiMemoryTop - current.EfiFreeMemoryTop};
  if (pages.size == 0) return;
  pages.new_base = record.heap.permanent_free_top =
      AlignDown(record.heap.permanent_free_top - pages.size, EFI_PAGE_SIZE);
  Copy(pages.new_base, heap_already_copied ? heap.Moved(pages.old_base) : pages.old_base, pages.size);
}

// With the slot below it that leads to the services.
Result<void> MoveIdt(HobHeap& heap) {
  constexpr size_t kSlotSize = sizeof(void*);
  hardware::DescriptorTable idt = hardware::ReadIdtRegister();
  const size_t size = kSlotSize + idt.limit + 1;
  const EFI_PHYSICAL_ADDRESS copy = TRY(heap.AllocatePages(EfiBootServicesCode, PagesFor(size)));
  Copy(copy, idt.base - kSlotSize, size);
  idt.base = copy + kSlotSize;
  hardware::WriteIdtRegister(idt);
  return {};
}

// The call returns on the copy of the stack, where the old one may be gone: what is needed then is worked out before.
[[noreturn]] void LetPlatformMigrate(const EFI_TEMPORARY_RAM_SUPPORT_PPI& ppi, const EFI_SEC_PEI_HAND_OFF& hand_off,
                                     PeiFoundationRecord& record, uint64_t stack_top) {
  MigratedRanges& ranges = record.migrated;
  ranges.heap.new_base = stack_top;
  auto* moved_hand_off = PointerAt<EFI_SEC_PEI_HAND_OFF>(ranges.Moved(AddressOf(&hand_off)));
  auto* moved_record = PointerAt<PeiFoundationRecord>(ranges.Moved(AddressOf(&record)));
  if (EFI_ERROR(ppi.TemporaryRamMigration(&record.services, AddressOf(hand_off.TemporaryRamBase), ranges.stack.new_base,
                                          hand_off.TemporaryRamSize))) {
    StopMachine();
  }
  MigrateTemporaryPages(*moved_record, true);
  PeiFoundationMain(moved_hand_off, nullptr, moved_record);
}

// The new stack starts below the copy of the old one, into whose live frames moved pointers may lead.
[[noreturn]] void Migrate(const EFI_SEC_PEI_HAND_OFF& hand_off, PeiFoundationRecord& record, uint64_t stack_top) {
  MigratedRanges& ranges = record.migrated;
  MigrateTemporaryPages(record, false);
  if (!MoveIdt(record.heap)) StopMachine();
  const uint64_t used_heap = record.heap.Handoff().EfiFreeMemoryBottom - record.heap.Handoff().EfiMemoryBottom;
  ranges.heap.new_base = stack_top + AlignUp(HoleSize(hand_off), kHobAlignment);
  if (ranges.heap.new_base + used_heap > record.heap.permanent_free_top) StopMachine();
  ranges.holes = PlaceHoles(hand_off, ranges, stack_top);

  Copy(ranges.heap.new_base, ranges.heap.old_base, used_heap);
  Copy(ranges.stack);
  for (const MigratedRange& hole : ranges.holes) Copy(hole);
  hardware::SwitchToNewStack(ReenterPeiFoundation, const_cast<EFI_SEC_PEI_HAND_OFF*>(&hand_off), &record,
                             ranges.stack.new_base);
}

// The pages that these HOBs describe, or lie in, may have moved.
void FixHobs(const MigratedRanges& ranges, void* list) {
  for (auto& hob : Hobs(list)) {
    if (auto* allocation = HobAs<EFI_HOB_MEMORY_ALLOCATION>(hob)) {
      EFI_PHYSICAL_ADDRESS& base = allocation->AllocDescriptor.MemoryBaseAddress;
      if (ranges.pages.Holds(base)) base = ranges.pages.Moved(base);
    }
    if (auto* volume = HobAs<EFI_HOB_FIRMWARE_VOLUME>(hob)) volume->BaseAddress = ranges.Moved(volume->BaseAddress);
    if (auto* volume = HobAs<EFI_HOB_FIRMWARE_VOLUME2>(hob)) volume->BaseAddress = ranges.Moved(volume->BaseAddress);
    if (auto* volume = HobAs<EFI_HOB_FIRMWARE_VOLUME3>(hob)) volume->BaseAddress = ranges.Moved(volume->BaseAddress);
  }
}

void FixVolumes(const MigratedRanges& ranges, PeiFoundationRecord& record) {
  ranges.FixMigratedPointer(record.volumes.entries);
  for (const VolumeRecord& volume : record.volumes.View()) {
    ranges.FixMigratedPointer(volume.header);
    ranges.FixMigratedPointer(volume.ppi);
    ranges.FixMigratedPointer(volume.handle);
    ranges.FixMigratedPointer(volume.files.entries);
    for (const FileRecord& file : volume.files.View()) ranges.FixMigratedPointer(file.handle);
  }
  ranges.FixMigratedPointer(record.pending_volumes.entries);
  for (const PendingVolume& volume : record.pending_volumes.View()) ranges.FixMigratedPointer(volume.header);
  for (const SectionCache::Slot& slot : record.sections.slots) {
    ranges.FixMigratedPointer(slot.section);
    ranges.FixMigratedPointer(slot.data);
  }
}

}  // namespace

void SwitchToPermanentMemory(const EFI_SEC_PEI_HAND_OFF& hand_off, PeiFoundationRecord& record) {
  HobHeap& heap = record.heap;
  if (!heap.MemoryRequested) return;
  const uint64_t stack_size = std::min(AlignUp(heap.permanent.size / 2, EFI_PAGE_SIZE), kLargestStack);
  const uint64_t stack_top = heap.permanent.base + stack_size;
  const uint64_t to_copy = hand_off.TemporaryRamSize - hand_off.StackSize;
  if (stack_size <= hand_off.StackSize || stack_top + to_copy > heap.permanent_free_top) StopMachine();
  Ignore(heap.AddHob(EFI_HOB_MEMORY_ALLOCATION{.AllocDescriptor = {.Name = EFI_HOB_MEMORY_ALLOC_STACK_GUID,
                                                                   .MemoryBaseAddress = heap.permanent.base,
                                                                   .MemoryLength = stack_size,
                                                                   .MemoryType = EfiBootServicesData}}));
  record.migrated.stack = {AddressOf(hand_off.StackBase), hand_off.StackSize, stack_top - hand_off.StackSize};
  record.migrated.heap = {.old_base = AddressOf(hand_off.PeiTemporaryRamBase), .size = hand_off.PeiTemporaryRamSize};
  if (const auto* ppi = record.ppis.Find<EFI_TEMPORARY_RAM_SUPPORT_PPI>())
    LetPlatformMigrate(*ppi, hand_off, record, stack_top);
  Migrate(hand_off, record, stack_top);
}

void FixMigratedRecord(PeiFoundationRecord& record) {
  const MigratedRanges& ranges = record.migrated;
  record.heap.ContinueAt(PointerAt<EFI_HOB_HANDOFF_INFO_TABLE>(ranges.heap.new_base));
  FixHobs(ranges, &record.heap.Handoff());
  FixVolumes(ranges, record);
  record.ppis.FixDescriptorPointers(ranges);
  ranges.FixMigratedPointer(record.security);
  ranges.FixMigratedPointer(record.table.CpuIo);
  ranges.FixMigratedPointer(record.table.PciCfg);
}

}  // namespace lumvo::pei::core
