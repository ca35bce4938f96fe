// Pages, the memory map and the pool.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/memory/crc32.h"
#include "base/services/protocol.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/pi/dxe_services.h"

namespace lumvo::tests {
namespace {

struct MemoryMap {
  std::vector<EFI_MEMORY_DESCRIPTOR> ranges;
  size_t key = 0;

  uint64_t PagesOf(EFI_MEMORY_TYPE type) const {
    uint64_t pages = 0;
    for (const auto& range : ranges) pages += range.Type == type ? range.NumberOfPages : 0;
    return pages;
  }
};

MemoryMap ReadMemoryMap() {
  MemoryMap map;
  size_t size = 0;
  size_t stride = 0;
  EXPECT_EQ(BootServices().GetMemoryMap(&size, nullptr, nullptr, &stride, nullptr), EFI_BUFFER_TOO_SMALL);
  Blob bytes(size);
  EXPECT_EQ(BootServices().GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(bytes.data()), &map.key,
                                        &stride, nullptr),
            EFI_SUCCESS);
  for (size_t offset = 0; offset < size; offset += stride)
    map.ranges.push_back(Load<EFI_MEMORY_DESCRIPTOR>(bytes, offset));
  return map;
}

TEST(Pages, TheMapFollowsRandomWorkAndGrowsWithIt) {
  const Machine machine;
  constexpr EFI_MEMORY_TYPE kTypes[] = {EfiLoaderData, EfiACPIMemoryNVS, EFI_MEMORY_TYPE{0x80000001}};
  std::map<uint64_t, EFI_MEMORY_TYPE> model;  // By address, a page each.
  std::mt19937 random(1);
  for (int step = 0; step < 6000; ++step) {
    if (random() % 3 == 0 && !model.empty()) {
      auto page = model.lower_bound(model.begin()->first + random() % 8000 * EFI_PAGE_SIZE);
      if (page == model.end()) continue;
      ASSERT_EQ(BootServices().FreePages(page->first, 1), EFI_SUCCESS);
      ASSERT_EQ(BootServices().FreePages(page->first, 1), EFI_NOT_FOUND);
      model.erase(page);
      continue;
    }
    const size_t count = 1 + random() % 3;
    const EFI_MEMORY_TYPE type = kTypes[random() % std::size(kTypes)];
    EFI_PHYSICAL_ADDRESS address = 0;
    ASSERT_EQ(BootServices().AllocatePages(AllocateAnyPages, type, count, &address), EFI_SUCCESS);
    for (size_t page = 0; page < count; ++page) ASSERT_TRUE(model.emplace(address + page * EFI_PAGE_SIZE, type).second);
  }

  const MemoryMap map = ReadMemoryMap();
  EXPECT_GT(map.ranges.size(), 1000U);
  std::map<uint64_t, EFI_MEMORY_TYPE> reported;
  for (const auto& range : map.ranges) {
    if (!std::ranges::contains(kTypes, range.Type)) continue;
    for (uint64_t page = 0; page < range.NumberOfPages; ++page) {
      reported[range.PhysicalStart + page * EFI_PAGE_SIZE] = EFI_MEMORY_TYPE{range.Type};
    }
  }
  EXPECT_TRUE(reported == model);

  for (const auto& [address, type] : model) ASSERT_EQ(BootServices().FreePages(address, 1), EFI_SUCCESS);
  EXPECT_LT(ReadMemoryMap().ranges.size(), 20U);
}

TEST(Pages, PlacementAndRefusals) {
  const Machine machine;
  EFI_PHYSICAL_ADDRESS taken = 0;
  ASSERT_EQ(BootServices().AllocatePages(AllocateAnyPages, EfiLoaderData, 4, &taken), EFI_SUCCESS);
  const uint64_t below = taken - 100 * EFI_PAGE_SIZE;
  const struct {
    EFI_ALLOCATE_TYPE how;
    EFI_MEMORY_TYPE type;
    size_t count;
    uint64_t address;
    EFI_STATUS status;
    uint64_t placed_at = 0;
  } cases[] = {
      {AllocateAddress, EfiLoaderData, 2, below, EFI_SUCCESS, below},
      {AllocateMaxAddress, EfiLoaderData, 1, below - 1, EFI_SUCCESS, below - EFI_PAGE_SIZE},
      {AllocateMaxAddress, EfiLoaderData, 1, below - EFI_PAGE_SIZE - 2, EFI_SUCCESS, below - 3 * EFI_PAGE_SIZE},
      {AllocateAddress, EfiLoaderData, 2, taken - EFI_PAGE_SIZE, EFI_NOT_FOUND},
      {AllocateAddress, EfiLoaderData, 1, below - 50 * EFI_PAGE_SIZE + 1, EFI_NOT_FOUND},
      {AllocateAddress, EfiLoaderData, SIZE_MAX, below - 50 * EFI_PAGE_SIZE, EFI_NOT_FOUND},
      {AllocateAnyPages, EfiLoaderData, SIZE_MAX / EFI_PAGE_SIZE + 2, 0, EFI_OUT_OF_RESOURCES},
      {AllocateMaxAddress, EfiLoaderData, 1, EFI_PAGE_SIZE, EFI_OUT_OF_RESOURCES},
      {AllocateAnyPages, EfiConventionalMemory, 1, 0, EFI_INVALID_PARAMETER},
      {AllocateAnyPages, EfiMaxMemoryType, 1, 0, EFI_INVALID_PARAMETER},
      {MaxAllocateType, EfiLoaderData, 1, 0, EFI_INVALID_PARAMETER},
  };
  for (auto each : cases) {
    SCOPED_TRACE(testing::Message() << each.how << " " << each.count << " " << each.address);
    EXPECT_EQ(BootServices().AllocatePages(each.how, each.type, each.count, &each.address), each.status);
    if (each.status == EFI_SUCCESS) EXPECT_EQ(each.address, each.placed_at);
  }
}

TEST(Pool, BuffersKeepTheirContentsAndAreReused) {
  const Machine machine({.checked_pool = false});
  std::vector<MutableBytes> buffers;
  std::mt19937 random(2);
  const auto fill_pool = [&] {
    random.seed(2);
    for (int index = 0; index < 2000; ++index) {
      const size_t size = random() % (index % 10 == 0 ? 9000 : 300);
      void* buffer = nullptr;
      ASSERT_EQ(BootServices().AllocatePool(EfiLoaderData, size, &buffer), EFI_SUCCESS);
      ASSERT_EQ(AddressOf(buffer) % 8, 0U);
      MemoryFill(buffers.emplace_back(MutableBytesAt(buffer, size)), static_cast<uint8_t>(size));
    }
  };
  const auto empty_pool = [&] {
    for (const MutableBytes buffer : std::exchange(buffers, {})) {
      ASSERT_EQ(std::ranges::count(buffer, static_cast<uint8_t>(buffer.size())), std::ssize(buffer));
      ASSERT_EQ(BootServices().FreePool(buffer.data()), EFI_SUCCESS);
      ASSERT_EQ(BootServices().FreePool(buffer.data()), EFI_INVALID_PARAMETER);
    }
  };
  fill_pool();
  const uint64_t pages = ReadMemoryMap().PagesOf(EfiLoaderData);
  empty_pool();
  fill_pool();
  EXPECT_EQ(ReadMemoryMap().PagesOf(EfiLoaderData), pages);
  empty_pool();

  for (const size_t size : {SIZE_MAX, SIZE_MAX - 16, SIZE_MAX - EFI_PAGE_SIZE}) {
    void* buffer = nullptr;
    EXPECT_EQ(BootServices().AllocatePool(EfiLoaderData, size, &buffer), EFI_OUT_OF_RESOURCES);
  }
}

TEST(AddressSpace, TellsRamFromTheGapsAroundIt) {
  const Machine machine;
  const auto* services = static_cast<EFI_DXE_SERVICES*>(Must(FindConfigurationTable(EFI_DXE_SERVICES::kGuid)));
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR ram{};
  ASSERT_EQ(services->GetMemorySpaceDescriptor(AddressOf(&SystemTable()), &ram), EFI_SUCCESS);
  EXPECT_EQ(ram.GcdMemoryType, EfiGcdMemoryTypeSystemMemory);
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR gap{};
  ASSERT_EQ(services->GetMemorySpaceDescriptor(ram.BaseAddress + ram.Length, &gap), EFI_SUCCESS);
  EXPECT_EQ(gap.GcdMemoryType, EfiGcdMemoryTypeNonExistent);
  EXPECT_EQ(gap.BaseAddress, ram.BaseAddress + ram.Length);
  EXPECT_EQ(services->GetMemorySpaceDescriptor(gap.BaseAddress + gap.Length, &gap), EFI_NOT_FOUND);
}

TEST(ExitBootServices, WantsTheCurrentKeyAndTellsItsListenersOnce) {
  const Machine machine;
  int told = 0;
  EFI_EVENT event = nullptr;
  ASSERT_EQ(BootServices().CreateEvent(
                EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, [](EFI_EVENT, void* count) { ++*static_cast<int*>(count); },
                &told, &event),
            EFI_SUCCESS);
  const size_t stale_key = ReadMemoryMap().key;
  EFI_PHYSICAL_ADDRESS address = 0;
  ASSERT_EQ(BootServices().AllocatePages(AllocateAnyPages, EfiLoaderData, 1, &address), EFI_SUCCESS);
  EXPECT_EQ(BootServices().ExitBootServices(ImageHandle(), stale_key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(told, 0);
  EXPECT_EQ(BootServices().ExitBootServices(ImageHandle(), ReadMemoryMap().key), EFI_SUCCESS);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(SystemTable().BootServices, nullptr);

  EFI_SYSTEM_TABLE table = SystemTable();
  const uint32_t crc = std::exchange(table.Hdr.CRC32, 0);
  EXPECT_EQ(Crc32(BytesOf(table)), crc);
}

}  // namespace
}  // namespace lumvo::tests
