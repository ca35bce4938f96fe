// PPIs, memory, status codes and reset, as a module sees them.
#include "tests/hosted/pei/core/pei_boot.h"
#include "uefi/ppi/cpu_io.h"
#include "uefi/ppi/pci_config.h"
#include "uefi/ppi/progress_code.h"
#include "uefi/ppi/reset.h"
#include "uefi/ppi/reset_stage.h"

namespace lumvo::tests {
namespace {

using PeiServices = PeiBoot;
using Table = EFI_PEI_SERVICES;

constexpr EFI_GUID kFirst{1}, kSecond{2}, kThird{3};
constexpr size_t kCallback = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK;
constexpr size_t kDispatch = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH;
constexpr uint64_t kPage = EFI_PAGE_SIZE;

EFI_HOB_HANDOFF_INFO_TABLE& Handoff() { return *static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(CallGetHobList()); }
uint64_t FreeSize() { return Handoff().EfiFreeMemoryTop - Handoff().EfiFreeMemoryBottom; }
uint64_t Pages(size_t count) { return CallAllocatePages(EfiBootServicesData, count); }

void LeaveFree(size_t size) {
  ASSERT_NE(CallCreateHob(EFI_HOB_TYPE_MEMORY_POOL, static_cast<uint16_t>(FreeSize() - size)), nullptr);
}

TEST_F(PeiServices, PpisAreFoundInOrderAndABadListAddsNone) {
  RunAsModule([&] {
    for (uintptr_t number = 0; number < 70; ++number) Install(kFirst, PointerAt(number));
    for (uintptr_t number = 0; number < 70; ++number)
      EXPECT_EQ(Must(CallLocatePpi(kFirst, number))->Ppi, PointerAt(number));
    EXPECT_STATUS(CallLocatePpi(kFirst, 70), EFI_NOT_FOUND);

    Notify(kCallback, kSecond, [&] { log.push_back("second"); });
    static constexpr EFI_PEI_PPI_DESCRIPTOR kList[] = {{EFI_PEI_PPI_DESCRIPTOR_PPI, &kSecond, nullptr},
                                                       {kLastCallback, &kThird, nullptr}};
    EXPECT_STATUS(CallInstallPpi(kList), EFI_INVALID_PARAMETER);
    EXPECT_STATUS(CallLocatePpi(kSecond), EFI_NOT_FOUND);
    EXPECT_EQ(log, Log{});

    const auto* replaced = Must(CallLocatePpi(kFirst, 3));
    EXPECT_STATUS(CallPei(&Table::ReInstallPpi, replaced, &kList[1]), EFI_INVALID_PARAMETER);
    EXPECT_OK(CallPei(&Table::ReInstallPpi, replaced, &kList[0]));
    EXPECT_STATUS(CallPei(&Table::ReInstallPpi, replaced, &kList[0]), EFI_NOT_FOUND);
    EXPECT_EQ(log, Log{"second"});
  });
}

TEST_F(PeiServices, CallbacksRunAtOnceAndDispatchNotifiesBetweenModules) {
  AddModule("a", [&] {
    Install(kFirst);
    Notify(kDispatch, kFirst, [&] {
      log.push_back("dispatch 1");
      Install(kSecond);
      Notify(kDispatch, kSecond, [&] { log.push_back("dispatch 2"); });
    });
    Notify(kCallback, kFirst, [&] { log.push_back("callback 1"); });
    log.push_back("a returns");
  });
  AddModule("b", [&] { Install(kSecond); });
  Boot();
  EXPECT_EQ(log, (Log{"a", "callback 1", "a returns", "dispatch 1", "dispatch 2", "b", "dispatch 2"}));
}

TEST_F(PeiServices, HobsAndPoolHaveTheirLimits) {
  AddModule("", [&] { InstallMemory(); });
  RunAsModule([&] {
    void* block = nullptr;
    EXPECT_OK(CallPei(&Table::CreateHob, EFI_HOB_TYPE_MEMORY_POOL, 0xFFF8, &block));
    EXPECT_STATUS(CallPei(&Table::CreateHob, EFI_HOB_TYPE_MEMORY_POOL, 0xFFF9, &block), EFI_INVALID_PARAMETER);
    EXPECT_STATUS(CallPei(&Table::CreateHob, EFI_HOB_TYPE_MEMORY_POOL, 0, &block), EFI_INVALID_PARAMETER);
    EXPECT_OK(CallPei(&Table::AllocatePool, 0xFFF0, &block));
    EXPECT_STATUS(CallPei(&Table::AllocatePool, 0xFFF1, &block), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(block, nullptr);

    uint64_t address = 0;
    EXPECT_STATUS(CallPei(&Table::AllocatePages, EfiConventionalMemory, 1, &address), EFI_INVALID_PARAMETER);
    EXPECT_STATUS(CallPei(&Table::AllocatePages, EfiLoaderData, SIZE_MAX / kPage + 2, &address), EFI_OUT_OF_RESOURCES);
    EXPECT_STATUS(CallFreePages(Pages(1) + 1, 1), EFI_INVALID_PARAMETER);
    EXPECT_STATUS(CallFreePages(Pages(1), SIZE_MAX / kPage), EFI_INVALID_PARAMETER);
    EXPECT_STATUS(CallFreePages(Pages(1), 2), EFI_NOT_FOUND);
  });
}

TEST_F(PeiServices, FreedPagesAreUsedAgain) {
  RunAsModule([&] {
    const uint64_t upper = Pages(2), lower = Pages(2), used = Handoff().EfiEndOfHobList;
    EXPECT_OK(CallFreePages(upper, 2));
    EXPECT_OK(CallFreePages(lower, 2));
    EXPECT_STATUS(CallFreePages(lower, 1), EFI_NOT_FOUND);
    const uint64_t block = Pages(10);
    EXPECT_EQ(block + 10 * kPage, upper + 2 * kPage);
    EXPECT_EQ(Handoff().EfiEndOfHobList, used);

    LeaveFree(kPage / 2);
    for (const uint64_t page : {3, 5, 4}) EXPECT_OK(CallFreePages(block + page * kPage, 1));
    EXPECT_EQ(Pages(4), 0u);
    EXPECT_EQ(Pages(2), block + 4 * kPage);
    EXPECT_EQ(Pages(1), block + 3 * kPage);
    uint64_t recorded = 0;
    for (const auto& hob : Hobs<EFI_HOB_MEMORY_ALLOCATION>(CallGetHobList())) {
      if (hob.AllocDescriptor.MemoryType == EfiBootServicesData) recorded += hob.AllocDescriptor.MemoryLength;
    }
    EXPECT_EQ(recorded, 10 * kPage);
  });
}

TEST_F(PeiServices, PagesThatCannotBeRecordedAreNeitherTakenNorFreed) {
  RunAsModule([&] {
    const uint64_t block = Pages(3);
    LeaveFree(kPage + 40);
    EXPECT_EQ(Pages(1), 0u);
    EXPECT_EQ(Handoff().EfiFreeMemoryTop, block);
    LeaveFree(sizeof(EFI_HOB_MEMORY_ALLOCATION));
    EXPECT_STATUS(CallFreePages(block + kPage, 1), EFI_OUT_OF_RESOURCES);
    EXPECT_OK(CallFreePages(block, 3));
  });
}

TEST_F(PeiServices, ThePlaceholdersDoNothing) {
  RunAsModule([&] {
    const auto* io = Services().CpuIo;
    EXPECT_EQ(io->IoRead32(FetchPeiServices(), io, 0x70), 0u);
    EXPECT_STATUS(io->Mem.Read(FetchPeiServices(), io, {}, 0, 1, nullptr), EFI_NOT_AVAILABLE_YET);
    EXPECT_STATUS(Services().PciCfg->Modify(FetchPeiServices(), nullptr, {}, 0, nullptr, nullptr),
                  EFI_NOT_AVAILABLE_YET);
  });
}

TEST_F(PeiServices, ProgressAndMissingPpisAreReported) {
  static std::vector<std::pair<uint32_t, uint32_t>> codes;
  static constexpr EFI_PEI_PROGRESS_CODE_PPI kListener{
      [](auto, uint32_t type, uint32_t value, uint32_t, const EFI_GUID*, const EFI_STATUS_CODE_DATA* data) {
        codes.emplace_back(type, value);
        if (value == 0x03020003) {
          EXPECT_EQ(Load<EFI_PEI_FILE_HANDLE>(BytesAt(data, 28), data->HeaderSize), running->entered_file);
        }
        return EFI_SUCCESS;
      }};
  static constexpr EFI_PEI_RESET_PPI kReset{[](auto) { return EFI_DEVICE_ERROR; }};
  AddModule("", [&] { Install(kListener.kGuid, &kListener); });
  RunAsModule([&] {
    EXPECT_STATUS(CallPei(&Table::ResetSystem), EFI_NOT_AVAILABLE_YET);
    Install(kReset.kGuid, &kReset);
    EXPECT_STATUS(CallPei(&Table::ResetSystem), EFI_DEVICE_ERROR);
  });
  constexpr std::pair kNoReset{0x40000002u, 0x03021000u};
  EXPECT_EQ(
      codes,
      (decltype(codes){
          {1, 0x03020003}, {1, 0x03020002}, kNoReset, kNoReset, kNoReset, {1, 0x03020003}, {0x80000002, 0x03021001}}));
}

TEST_F(PeiServices, TheResetCodeMayHandOverHobs) {
  static struct {
    EFI_HOB_CPU cpu{{EFI_HOB_TYPE_CPU, sizeof(EFI_HOB_CPU)}, 44, 16, {}};
    EFI_HOB_GENERIC_HEADER end{EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(end), 0};
  } hobs;
  static constexpr EFI_SEC_HOB_DATA_PPI kData{[](auto, EFI_HOB_GENERIC_HEADER** list) {
    *list = &hobs.cpu.Header;
    return EFI_SUCCESS;
  }};
  reset_ppis.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &kData.kGuid, &kData});
  RunAsModule([&] { EXPECT_EQ(Hobs<EFI_HOB_CPU>(CallGetHobList()).First()->SizeOfMemorySpace, 44); });
}

}  // namespace
}  // namespace lumvo::tests
