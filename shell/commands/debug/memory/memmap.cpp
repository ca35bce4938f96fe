// memmap: the memory map, with the pages and bytes of each type.
#include <array>

#include "base/memory/sizes.h"
#include "shell/commands/debug/memory/commands.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-sfo"}};

constexpr size_t kMapSlack = 1024;  // For the descriptors that allocating the buffer adds.

struct TypeName {
  Text display;
  Text standard;
  bool counted;  // In the total.
};

constexpr TypeName kTypeNames[] = {
    {u"Reserved", u"Reserved", false},
    {u"LoaderCode", u"LoaderCode", true},
    {u"LoaderData", u"LoaderData", true},
    {u"BS_Code", u"BootServiceCode", true},
    {u"BS_Data", u"BootServiceData", true},
    {u"RT_Code", u"RuntimeCode", true},
    {u"RT_Data", u"RuntimeData", true},
    {u"Available", u"Available", true},
    {u"Unusable", u"UnusableMemory", false},
    {u"ACPI_Recl", u"ACPIReclaimMemory", true},
    {u"ACPI_NVS", u"ACPIMemoryNVS", true},
    {u"MMIO", u"MemoryMappedIO", false},
    {u"MMIO_Port", u"MemoryMappedIOPortSpace", false},
    {u"PalCode", u"PalCode", true},
    {u"Persistent", u"Persistent", true},
    {u"Unaccepted", u"Unaccepted", true},
};
static_assert(std::size(kTypeNames) == EfiMaxMemoryType);

struct OtherType {
  uint32_t type;
  uint64_t pages;
};

struct Totals {
  std::array<uint64_t, EfiMaxMemoryType> pages{};
  Vector<OtherType> others;  // In ascending order of type.
  uint64_t pages_counted = 0;

  void AddOther(uint32_t type, uint64_t count) {
    OtherType* entry = others.FindIf([type](const OtherType& other) { return other.type >= type; });
    if (entry != others.end() && entry->type == type) {
      entry->pages += count;
    } else {
      // Without room the entry is left out, but its pages still count in the total.
      Ignore(others.Insert(static_cast<size_t>(entry - others.begin()), {type, count}));
    }
  }

  uint64_t Bytes(EFI_MEMORY_TYPE type) const { return pages[type] * EFI_PAGE_SIZE; }
};

Result<Buffer> ReadMemoryMap(size_t& descriptor_size) {
  size_t size = 0;
  size_t key = 0;
  uint32_t version = 0;
  const EFI_STATUS status = BootServices().GetMemoryMap(&size, nullptr, &key, &descriptor_size, &version);
  if (status != EFI_BUFFER_TOO_SMALL) return EFI_ERROR(status) ? status : EFI_DEVICE_ERROR;
  size += kMapSlack;
  Buffer map = TRY(Buffer::OfSize(size));
  TRY(BootServices().GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptor_size,
                                  &version));
  if (descriptor_size < sizeof(EFI_MEMORY_DESCRIPTOR)) return EFI_DEVICE_ERROR;
  map.Truncate(size);
  return map;
}

void PrintDisplaySummary(const Totals& totals) {
  const auto pair = [&totals](EFI_MEMORY_TYPE type) { return std::pair{totals.pages[type], totals.Bytes(type)}; };
  const auto [reserved, reserved_bytes] = pair(EfiReservedMemoryType);
  const auto [loader_code, loader_code_bytes] = pair(EfiLoaderCode);
  const auto [loader_data, loader_data_bytes] = pair(EfiLoaderData);
  const auto [boot_code, boot_code_bytes] = pair(EfiBootServicesCode);
  const auto [boot_data, boot_data_bytes] = pair(EfiBootServicesData);
  const auto [runtime_code, runtime_code_bytes] = pair(EfiRuntimeServicesCode);
  const auto [runtime_data, runtime_data_bytes] = pair(EfiRuntimeServicesData);
  const auto [reclaim, reclaim_bytes] = pair(EfiACPIReclaimMemory);
  const auto [nvs, nvs_bytes] = pair(EfiACPIMemoryNVS);
  const auto [mmio, mmio_bytes] = pair(EfiMemoryMappedIO);
  const auto [mmio_port, mmio_port_bytes] = pair(EfiMemoryMappedIOPortSpace);
  const auto [pal, pal_bytes] = pair(EfiPalCode);
  const auto [unaccepted, unaccepted_bytes] = pair(EfiUnacceptedMemoryType);
  const auto [available, available_bytes] = pair(EfiConventionalMemory);
  const auto [persistent, persistent_bytes] = pair(EfiPersistentMemory);
  Print(kMapSummary, reserved, reserved_bytes, loader_code, loader_code_bytes, loader_data, loader_data_bytes,
        boot_code, boot_code_bytes, boot_data, boot_data_bytes, runtime_code, runtime_code_bytes, runtime_data,
        runtime_data_bytes, reclaim, reclaim_bytes, nvs, nvs_bytes, mmio, mmio_bytes, mmio_port, mmio_port_bytes, pal,
        pal_bytes, unaccepted, unaccepted_bytes, available, available_bytes, persistent, persistent_bytes);
  for (const OtherType& other : totals.others)
    Print(kOtherTypeSummary, other.type, other.pages, other.pages * EFI_PAGE_SIZE);
  const uint64_t total_bytes = totals.pages_counted * EFI_PAGE_SIZE;
  Print(kMapTotal, total_bytes >> 20, total_bytes);
}

void PrintStandardSummary(const Totals& totals) {
  const auto bytes = [&totals](EFI_MEMORY_TYPE type) { return totals.Bytes(type); };
  Print(kMapSummaryRecord, totals.pages_counted * EFI_PAGE_SIZE, bytes(EfiReservedMemoryType),
        bytes(EfiBootServicesCode), bytes(EfiBootServicesData), bytes(EfiRuntimeServicesCode),
        bytes(EfiRuntimeServicesData), bytes(EfiLoaderCode), bytes(EfiLoaderData), bytes(EfiConventionalMemory),
        bytes(EfiMemoryMappedIO), bytes(EfiMemoryMappedIOPortSpace), bytes(EfiUnusableMemory),
        bytes(EfiACPIReclaimMemory), bytes(EfiACPIMemoryNVS), bytes(EfiPalCode), bytes(EfiUnacceptedMemoryType),
        bytes(EfiPersistentMemory));
}

Result<void> MemmapCommandHandler(const Invocation& call) {
  const bool standard_format = call.HasFlag(u"-sfo");
  size_t descriptor_size = 0;
  const Result<Buffer> map = ReadMemoryMap(descriptor_size);
  if (!map) return call.Fail(EFI_ACCESS_DENIED, kNoMemoryMap);
  if (standard_format) {
    Print(kCommandRecord, call.Name());
  } else {
    Print(kMapHeading);
  }
  Totals totals;
  for (size_t offset = 0; offset + sizeof(EFI_MEMORY_DESCRIPTOR) <= map->size(); offset += descriptor_size) {
    const auto descriptor = Load<EFI_MEMORY_DESCRIPTOR>(map->View(), offset);
    const uint64_t start = descriptor.PhysicalStart;
    const uint64_t pages = descriptor.NumberOfPages;
    const uint64_t end = start + pages * EFI_PAGE_SIZE - 1;
    if (descriptor.Type < EfiMaxMemoryType) {
      const TypeName& name = kTypeNames[descriptor.Type];
      if (standard_format) {
        Print(kMapRecord, name.standard, start, end, pages, descriptor.Attribute);
      } else {
        Print(kMapLine, name.display, start, end, pages, descriptor.Attribute);
      }
      totals.pages[descriptor.Type] += pages;
      if (name.counted) totals.pages_counted += pages;
    } else {
      if (!standard_format) Print(kOtherTypeLine, descriptor.Type, start, end, pages, descriptor.Attribute);
      totals.AddOther(descriptor.Type, pages);
      totals.pages_counted += pages;
    }
  }
  if (standard_format) {
    PrintStandardSummary(totals);
  } else {
    PrintDisplaySummary(totals);
  }
  return {};
}

}  // namespace

constinit const Command kMemmapCommand{u"memmap", MemmapCommandHandler, kMemmapManual, kFlags, AtMost(0)};

}  // namespace lumvo::shell::commands::debug::memory
