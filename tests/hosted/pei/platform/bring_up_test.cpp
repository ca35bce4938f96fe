// MachineBringUpPeim on each kind of plain machine.
#include <functional>

#include "tests/hosted/pei/platform/guest.h"
#include "uefi/lumvo/memory_type_information.h"
#include "uefi/ppi/firmware_volume_info.h"

namespace lumvo::tests {
namespace {

using pei::LoadPcd;

constexpr uint32_t kRam = 1, kReserved = 2;
constexpr uint8_t kUncached = 0, kWriteBack = 6;

TEST(BringUp, DescribesAQ35) {
  Guest guest;
  guest.pci_address = 0x12345678;
  guest.AddE820Entry(4 * kGiB + 0x800, 4 * kGiB, kRam);
  guest.AddE820Entry(0xFEFFC000, 0x4000, kReserved);
  guest.BringUp();

  EXPECT_EQ(LoadPcd(kPcdHostBridgeId), 0x29C0);
  EXPECT_EQ(PcdRange(kPcdPciIoBase, kPcdPciIoSize), Range(0x6000, 0xA000));
  EXPECT_EQ(PcdRange(kPcdPci32Base, kPcdPci32Size), Range(0x80000000, 0x60000000));
  EXPECT_EQ(guest.PermanentMemory(), Range(448 * kMiB - 1027 * 0x1000, 64 * kMiB + 1027 * 0x1000));
  EXPECT_EQ(guest.Resources(EFI_RESOURCE_SYSTEM_MEMORY),
            (Ranges{{0, 0xA0000}, {kMiB, 511 * kMiB}, {4 * kGiB + 0x1000, 4 * kGiB - 0x1000}}));
  EXPECT_EQ(guest.Resources(EFI_RESOURCE_MEMORY_RESERVED), (Ranges{{0xFEFFC000, 0x4000}, {0xE0000000, 256 * kMiB}}));
  EXPECT_EQ(guest.Resources(EFI_RESOURCE_MEMORY_MAPPED_IO), (Ranges{{0xA0000, 0x60000},
                                                                    {0x80000000, 0x60000000},
                                                                    {0xFEC00000, 0x1000},
                                                                    {0xFED00000, 0x400},
                                                                    {0xFED1C000, 0x4000},
                                                                    {0xFEE00000, kMiB}}));
  EXPECT_EQ(guest.Allocations(EfiBootServicesData),
            (Ranges{{0x806000, 0x1000}, {0x80B000, 0x1000}, {0x820000, 0xE0000}, {0x900000, 0xD00000}}));
  EXPECT_EQ(guest.Allocations(EfiRuntimeServicesData), (Ranges{{LoadPcd(kPcdVariableStoreCopy), 0x20000}}));
  EXPECT_EQ(guest.core.All<EFI_HOB_CPU>().at(0).SizeOfMemorySpace, 40);
  EXPECT_EQ(pei::CallLocatePpi<EFI_PEI_FIRMWARE_VOLUME_INFO_PPI>()->FvInfo, PointerAt(0x900000));
  EXPECT_EQ(HobData(*pei::FindGuidHob(MemoryTypePageCount::kGuid)).size(), 48U);

  EXPECT_EQ(guest.PciRegister(0x1F, 0, 0x40), 0x600U);
  EXPECT_EQ(guest.PciRegister(0x1F, 0, 0x44), 0x80U);
  EXPECT_EQ(guest.PciRegister(0x1F, 0, 0xF0), 0xFED1C001);
  EXPECT_EQ(guest.PciRegister(0, 0, 0x60), 0xE0000001);
  EXPECT_EQ(guest.pci_address, 0x12345678U);
  const uint64_t window = LoadPcd(kPcdPci64Base), window_end = window + LoadPcd(kPcdPci64Size);
  for (const uint64_t address : {0x9F000UL, kMiB, 2 * kGiB - 1, 4 * kGiB + 0x1000, 8 * kGiB - 1})
    EXPECT_EQ(guest.CacheTypeAt(address), kWriteBack);
  for (const uint64_t address : {0xA0000UL, kMiB - 1, 2 * kGiB, 4 * kGiB - 1, window, window_end - 1})
    EXPECT_EQ(guest.CacheTypeAt(address), kUncached) << address;
}

TEST(BringUp, FallsBackOnCmosWithoutFwCfg) {
  Guest guest;
  guest.SetHostBridge(kHostBridgeI440fx);
  guest.fw_cfg.present = false;
  guest.cmos[0x35] = 0x1F;
  guest.cmos[0x5D] = 1;
  const PlatformStateHob state = guest.BringUp();

  EXPECT_EQ(guest.Resources(EFI_RESOURCE_SYSTEM_MEMORY),
            (Ranges{{0, 0xA0000}, {kMiB, 511 * kMiB}, {4 * kGiB, 4 * kGiB}}));
  EXPECT_EQ(PcdRange(kPcdPciIoBase, kPcdPciIoSize), Range(0xC000, 0x4000));
  EXPECT_EQ(PcdRange(kPcdPci32Base, kPcdPci32Size), Range(0x80000000, 0x7C000000));
  EXPECT_EQ(guest.PciRegister(1, 3, 0x40), 0xB000U);
  EXPECT_EQ(LoadPcd(kPcdBootCpuCount), 0U);
  EXPECT_EQ(LoadPcd(kPcdMaxCpuCount), 64U);
  EXPECT_TRUE(state.FwCfgProbed && !state.FwCfgPresent);
  EXPECT_EQ(guest.fw_cfg.accesses, 10U) << "only the probe";
}

TEST(BringUp, GivesAMachineWithoutPciADeviceTreeAndCachedRam) {
  for (const bool host_has_tree : {false, true}) {
    Guest guest;
    guest.SetHostBridge(kNoHostBridge);
    if (host_has_tree) guest.fw_cfg.SetText("etc/fdt", "the host's tree");
    guest.BringUp();
    const auto* tree = PointerAt<const char>(pei::FindGuidHob<DeviceTreeHob>()->Address);
    EXPECT_EQ(AsciiText(tree, 8), host_has_tree ? "the host" : AsciiText("\xD0\x0D\xFE\xED\0\0\0\x48", 8));
    EXPECT_EQ(LoadPcd(kPcdHostBridgeId), 0xFFF1);
    EXPECT_EQ(guest.CacheTypeAt(256 * kMiB), kWriteBack);
    EXPECT_EQ(guest.CacheTypeAt(0xFEC00000), kUncached);
  }
}

TEST(BringUp, PlacesThe64BitWindow) {
  constexpr uint64_t kTop = uint64_t{1} << 40;
  const auto option = [](const char* text) {
    return [=](FakeQemu& qemu) { qemu.fw_cfg.SetText("opt/lumvo/X-PciMmio64Mb", text); };
  };
  const auto processor = [](const char* vendor, unsigned bits, bool gigabyte_pages) {
    return [=](FakeQemu& qemu) { qemu.SetProcessor(vendor, bits, gigabyte_pages); };
  };
  const auto doubted = processor("GenuineIntel", 37, false);
  const struct {
    std::vector<std::function<void(FakeQemu&)>> settings;
    Range window;
    unsigned bits;
  } cases[] = {
      {{}, {kTop - 128 * kGiB, 128 * kGiB}, 40},
      {{option("262144\n")}, {256 * kGiB, 256 * kGiB}, 40},
      {{[](FakeQemu& qemu) { qemu.AddE820Entry(0xFD00000000, 12 * kGiB, 5); }}, {768 * kGiB, 128 * kGiB}, 40},
      {{processor("GenuineIntel", 36, false)}, {32 * kGiB, 32 * kGiB}, 36},
      {{processor("GenuineIntel", 46, false)}, {kTop - 128 * kGiB, 128 * kGiB}, 40},
      {{processor("GenuineIntel", 52, true)}, {7 * Bit(44), Bit(44)}, 47},
      {{doubted}, {32 * kGiB, 32 * kGiB}, 36},
      {{doubted, option(" \t0003000\r\n")}, {4 * kGiB, 3 * kGiB}, 36},
      {{doubted, option("0")}, {0, 0}, 36},
      {{doubted, option("16777216")}, {Bit(44), Bit(44)}, 45},
      {{doubted, option("16777217")}, {32 * kGiB, 32 * kGiB}, 36},
      {{doubted, option("1024 ")}, {32 * kGiB, 32 * kGiB}, 36},
      {{doubted, option("")}, {32 * kGiB, 32 * kGiB}, 36},
      {{doubted, [](FakeQemu& qemu) { qemu.fw_cfg.SetFile("etc/reserved-memory-end", 33 * kGiB); }},
       {64 * kGiB, 32 * kGiB},
       37},
      // Memory said to run past what the processor addresses leaves the window nowhere to go.
      {{processor("GenuineIntel", 39, true),
        [](FakeQemu& qemu) { qemu.fw_cfg.SetFile("etc/reserved-memory-end", Bit(45)); }},
       {0, 0},
       39},
      {{doubted, [](FakeQemu& qemu) { qemu.fw_cfg.SetFile("etc/reserved-memory-end", Bit(53)); }}, {0, 0}, 52},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    Guest guest;
    for (const auto& setting : row.settings) setting(guest);
    EXPECT_EQ(guest.BringUp().PhysicalAddressBits, row.bits);
    EXPECT_EQ(PcdRange(kPcdPci64Base, kPcdPci64Size), row.window);
  }
}

TEST(BringUp, CountsProcessors) {
  const struct {
    std::vector<bool> slots;
    const char* override_text;
    std::optional<Range> counts;
  } cases[] = {{{true, false, true, true, false}, "", Range(3, 5)},
               {{}, "", Range(2, 2)},
               {{false, false, false}, "yes", Range(2, 2)},
               {{false, false, false}, "no", std::nullopt}};
  for (const auto& row : cases) {
    Guest guest;
    guest.fw_cfg.boot_cpu_count = 2;
    guest.processors = row.slots;
    guest.fw_cfg.SetText("opt/org.morvane/X-Cpuhp-Bugcheck-Override", row.override_text);
    if (!row.counts) {
      EXPECT_THROW(guest.BringUp(), MachineStopped);
      continue;
    }
    guest.BringUp();
    EXPECT_EQ(Range(LoadPcd(kPcdBootCpuCount), LoadPcd(kPcdMaxCpuCount)), row.counts);
  }
}

TEST(BringUp, KeepsWhatAResumeNeedsAndThenRunsOnlyThere) {
  constexpr Range kReserve{512 * kMiB - 544 * kKiB, 544 * kKiB};
  for (const bool resuming : {false, true}) {
    Guest guest;
    guest.AllowS3();
    guest.cmos[0x0F] = resuming ? 0xFE : 0x01;
    BytesIn(kResumeSaveStoreArea).back() = 1;
    guest.BringUp();
    EXPECT_TRUE(LoadPcd(kPcdS3Supported));
    EXPECT_EQ(guest.cmos[0x0F], 0);
    EXPECT_EQ(BytesIn(kResumeSaveStoreArea).back(), resuming);
    EXPECT_EQ(guest.core.boot_mode, resuming ? BOOT_ON_S3_RESUME : BOOT_WITH_FULL_CONFIGURATION);
    if (resuming) {
      EXPECT_EQ(guest.PermanentMemory(), kReserve);
      EXPECT_TRUE(guest.core.All<EFI_HOB_MEMORY_ALLOCATION>().empty());
      continue;
    }
    EXPECT_EQ(guest.core.memory.End(), kReserve.first);
    EXPECT_EQ(guest.Allocations(EfiACPIMemoryNVS), (Ranges{kReserve,
                                                           {0x810000, 0x10000},
                                                           {0x807000, 0x1000},
                                                           {0x800000, 0x6000},
                                                           {0x806000, 0x1000},
                                                           {0x80B000, 0x1000},
                                                           {0x820000, 0xE0000}}));
  }
}

TEST(BringUp, BootsNormallyWhenTheHostDeniesAResume) {
  Guest guest;
  guest.cmos[0x0F] = 0xFE;
  guest.BringUp();
  EXPECT_EQ(guest.core.boot_mode, BOOT_WITH_FULL_CONFIGURATION);
}

TEST(BringUp, TakesWhatLittleMemoryThereIsOrStops) {
  for (const uint64_t ram : {30 * kMiB, 22 * kMiB, 8 * kMiB}) {
    Guest guest;
    guest.fw_cfg.SetFile("etc/e820", uint64_t{0}, ram, kRam);
    if (ram <= 22 * kMiB) {
      EXPECT_THROW(guest.BringUp(), MachineStopped);
      continue;
    }
    guest.BringUp();
    EXPECT_EQ(guest.PermanentMemory(), Range(22 * kMiB, 8 * kMiB));
  }
}

TEST(BringUp, AppliesTheHostsOptionsOnceThereAreProcessorServices) {
  Guest guest;
  guest.fw_cfg.SetText("opt/lumvo/PcdSetNxForStack", "y");
  guest.fw_cfg.SetFile("etc/msr_feature_control", uint64_t{0x100005});
  guest.BringUp();
  EXPECT_TRUE(LoadPcd(kPcdSetNxForStack));
  EXPECT_FALSE(guest.msrs.contains(0x3A));
  guest.cache_write_backs = 0;
  guest.SetUpProcessor();
  EXPECT_EQ(guest.msrs[0x3A], 0x100005U);
  EXPECT_EQ(guest.cache_write_backs, 1U);
}

}  // namespace
}  // namespace lumvo::tests
