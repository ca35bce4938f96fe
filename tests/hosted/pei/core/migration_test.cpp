// The move from temporary RAM to permanent memory.
#include "tests/hosted/pei/core/pei_boot.h"
#include "uefi/ppi/cpu_io.h"
#include "uefi/ppi/markers.h"
#include "uefi/ppi/pci_config.h"
#include "uefi/ppi/reset_stage.h"
#include "uefi/ppi/security.h"

namespace lumvo::tests {
namespace {

struct PeiMigration : PeiBoot {
  // A PPI whose descriptor, name and value all lie at one place.
  struct Placed {
    EFI_PEI_PPI_DESCRIPTOR descriptor;
    EFI_GUID name;
    uint32_t value;
  };

  static void InstallAt(void* place, uint32_t number) {
    auto& placed = *static_cast<Placed*>(place);
    placed = {{kLastPpi, &placed.name, &placed.value}, {number}, number};
    EXPECT_OK(CallInstallPpi(&placed.descriptor));
  }

  const void* ExpectMoved(uint32_t number) {
    const void* value = Must(CallLocatePpi({number}))->Ppi;
    EXPECT_TRUE(IsPermanent(value)) << number;
    EXPECT_EQ(*static_cast<const uint32_t*>(value), number);
    return value;
  }

  static const EFI_HOB_MEMORY_ALLOCATION_HEADER& AllocationOf(const void* pointer) {
    for (const auto& [header, allocation] : Hobs<EFI_HOB_MEMORY_ALLOCATION>(CallGetHobList())) {
      if (AddressOf(pointer) - allocation.MemoryBaseAddress < allocation.MemoryLength) return allocation;
    }
    FailUnexpectedly(EFI_NOT_FOUND, __FILE__, __LINE__);
  }
};

TEST_F(PeiMigration, EveryPartOfTemporaryRamMovesWithThePointersIntoIt) {
  AddModule("", [&] {
    InstallAt(Stack() + 64, 1);
    InstallAt(CallAllocatePool(sizeof(Placed)), 2);
    InstallAt(PointerAt(CallAllocatePages(EfiLoaderData, 1)), 3);
    InstallAt(temporary, 4);
    InstallAt(Stack() + kStackSize, 5);
    InstallAt(Stack() + kStackSize + kHoleSize + kHeapSize, 6);
    InstallMemory();
    InstallAt(PointerAt(CallAllocatePages(EfiLoaderCode, 1)), 7);
    Notify(EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH, EFI_PEI_PERMANENT_MEMORY_INSTALLED_PPI::kGuid,
           [&] { log.push_back("moved"); });
  });
  RunAsModule([&] {
    for (uint32_t number = 1; number <= 7; ++number) ExpectMoved(number);
    const auto& stack = AllocationOf(ExpectMoved(1));
    EXPECT_EQ(stack.Name, EFI_HOB_MEMORY_ALLOC_STACK_GUID);
    EXPECT_EQ(stack.MemoryBaseAddress, AddressOf(permanent));
    EXPECT_EQ(stack.MemoryLength, 0x20000u);
    EXPECT_EQ(stack_top, AddressOf(permanent) + 0x20000 - kStackSize);
    EXPECT_EQ(AllocationOf(ExpectMoved(3)).MemoryType, EfiLoaderData);
    EXPECT_EQ(AllocationOf(PointerAt(idt.base)).MemoryType, EfiBootServicesCode);
    InstallMemory(kPermanentSize / 2);
    EXPECT_GT(CallAllocatePages(EfiLoaderData, 1), AddressOf(permanent) + kPermanentSize / 2);
  });
  EXPECT_EQ(log, Log{"moved"});
}

TEST_F(PeiMigration, WhatTheCoreHoldsOfModulesMovesToo) {
  static constexpr EFI_PEI_SECURITY2_PPI kPolicy{[](auto...) {
    running->log.push_back("checked");
    return EFI_SUCCESS;
  }};
  VolumeBuilder inner({});
  inner.AddFile({}, EFI_FV_FILETYPE_PEIM, Code("before", [&] { InstallMemory(); }));
  inner.AddFile({}, EFI_FV_FILETYPE_PEIM, Code("after", [&] {
                  EXPECT_TRUE(IsPermanent(entered_file));
                  EXPECT_TRUE(IsPermanent(Services().CpuIo));
                  EXPECT_EQ(Services().PciCfg->Segment, 7);
                }));
  AddModule("", [&] {
    auto& table = const_cast<EFI_PEI_SERVICES&>(Services());
    table.CpuIo = Must(NewInPool<EFI_PEI_CPU_IO_PPI>());
    table.PciCfg = Must(NewInPool<EFI_PEI_PCI_CFG2_PPI>(EFI_PEI_PCI_CFG2_PPI{.Segment = 7}));
    Install(kPolicy.kGuid, Must(NewInPool<EFI_PEI_SECURITY2_PPI>(kPolicy)));
    Announce(inner.Finish());
  });
  Boot();
  EXPECT_EQ(log, (Log{"checked", "before", "checked", "after"}));
}

TEST_F(PeiMigration, ThePlatformMayDoTheCopying) {
  static constexpr EFI_TEMPORARY_RAM_SUPPORT_PPI kSupport{[](auto, uint64_t, uint64_t to, size_t) {
    const uint8_t* stack = running->Stack();
    std::copy_n(stack, kStackSize, PointerAt<uint8_t>(to));
    std::copy_n(stack + kStackSize + kHoleSize, kHeapSize, PointerAt<uint8_t>(to + kStackSize));
    running->idt.base += to - AddressOf(stack);
    return EFI_SUCCESS;
  }};
  reset_ppis.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI, &kSupport.kGuid, &kSupport});
  AddModule("", [&] {
    InstallAt(Stack(), 1);
    InstallAt(CallAllocatePool(sizeof(Placed)), 2);
    InstallAt(PointerAt(CallAllocatePages(EfiLoaderData, 1)), 3);
    InstallMemory(160 * 1024);
  });
  RunAsModule([&] {
    for (uint32_t number = 1; number <= 3; ++number) ExpectMoved(number);
    EXPECT_EQ(CallGetHobList(), permanent + 80 * 1024);
    EXPECT_EQ(stack_top, 0u);
  });
}

TEST_F(PeiMigration, TooLittleMemoryStopsTheMachine) {
  AddModule("installs", [&] { InstallMemory(0); });
  AddModule("never");
  Boot();
  EXPECT_EQ(log, Log{"installs"});
  EXPECT_EQ(stack_top, 0u);
}

}  // namespace
}  // namespace lumvo::tests
