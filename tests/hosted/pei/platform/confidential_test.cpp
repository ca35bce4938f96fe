// The PEI modules as an SEV, SEV-ES, SEV-SNP and TDX guest, with honest hosts and hostile ones.
#include "base/memory/byte_writer.h"
#include "pei/lib/encryption.h"
#include "tests/hosted/pei/platform/guest.h"
#include "tests/support/pei/fake_hypervisor.h"
#include "uefi/lumvo/measurement_event.h"

namespace lumvo::tests {
namespace {

using namespace pei;
using SevGuest = Guest<FakeSevHost>;

constexpr uint64_t kCBit = FakeSevHost::kCBit;
constexpr uint64_t kPageStateChange = 0x80000010;

TEST(SevBringUp, PublishesTheMaskAndUsesNeitherDmaNorStrings) {
  SevGuest guest(FakeSevHost::kSev);
  guest.BringUp();
  EXPECT_EQ(LoadPcd(kPcdConfidentialGuestKind), 0x100U);
  EXPECT_EQ(LoadPcd(kPcdEncryptionMask), kCBit);
  EXPECT_EQ(LoadPcd(kPcdEncryptedGuestPolicy), 4U);
  EXPECT_FALSE(LoadPcd(kPcdSevEsActive));
  EXPECT_EQ(guest.fw_cfg.dma_transfers + guest.string_instructions + guest.exits.size(), 0U);
}

void ExpectOneGhcbPerProcessor(SevGuest& guest) {
  const auto [base, size] = PcdRange(kPcdGhcbBase, kPcdGhcbSize);
  ASSERT_EQ(size, 6 * EFI_PAGE_SIZE);
  EXPECT_EQ(guest.msrs[kGhcbMsr], base);
  for (uint64_t page = 0; page < 6; ++page) EXPECT_EQ(guest.IsShared(base + page * EFI_PAGE_SIZE), page % 2 == 0);
  const auto backup = [base](size_t processor) { return *PointerAt<uint64_t>(base + processor * 0x2000 + 0x1018); };
  EXPECT_EQ(backup(2) - backup(0), 0x2000U);
  EXPECT_FALSE(guest.IsShared(kResetGhcbArea.base));
}

TEST(SevBringUp, GivesEveryProcessorAGhcbThatNewTablesKeepShared) {
  InNewProcess([] {
    SevGuest guest(FakeSevHost::kSevEs);
    guest.SetProcessor("AuthenticAMD", 40, true);
    guest.processors = {true, false, false};
    guest.AllowS3();
    BytesIn(kResetScratchArea)[0x47] = 0x99;
    guest.BringUp();
    EXPECT_EQ(LoadPcd(kPcdConfidentialGuestKind), 0x101U);
    EXPECT_TRUE(LoadPcd(kPcdSevEsActive));
    EXPECT_TRUE(std::ranges::contains(guest.Allocations(EfiACPIMemoryNVS), Range(0x809000, 0x2000)));
    EXPECT_GE(uint64_t{guest.gdt.base}, guest.core.memory.base);
    EXPECT_EQ(PointerAt<uint8_t>(guest.gdt.base)[0x47], 0x99);
    ExpectOneGhcbPerProcessor(guest);

    AddGuidHobCopy(PageHoleHob{.Base = 0x1000000, .Size = 0x1000});
    guest.SetUpProcessor();
    EXPECT_FALSE(guest.Translate(0x1000000));
    EXPECT_EQ(guest.Translate(0x1001000)->entry, 0x1001003 | kCBit);
    ExpectOneGhcbPerProcessor(guest);
  });
}

TEST(SevBringUp, ValidatesLowMemoryAndLeavesTheRestUnaccepted) {
  InNewProcess([] {
    SevGuest guest(FakeSevHost::kSevSnp);
    guest.processors = {true, false, false};
    guest.entries_per_exit = 100;
    guest.AddE820Entry(4 * kGiB, kGiB, 1);
    guest.BringUp();
    EXPECT_EQ(LoadPcd(kPcdConfidentialGuestKind), 0x102U);
    EXPECT_EQ(LoadPcd(kPcdHypervisorFeatures), FakeSevHost::kFeatures);
    EXPECT_EQ(guest.Resources(EFI_RESOURCE_MEMORY_UNACCEPTED), (Ranges{{4 * kGiB, kGiB}}));
    EXPECT_TRUE(std::ranges::contains(guest.Allocations(EfiReservedMemoryType), Range(0x80E000, 0x1000)));
    ExpectOneGhcbPerProcessor(guest);
    std::vector<uint64_t> unvalidated;
    for (uint64_t page = 0; page <= 512 * kMiB; page += EFI_PAGE_SIZE) {
      if (!guest.IsValidated(page) && (page < 0xA0000 || page >= kMiB)) unvalidated.push_back(page);
    }
    const uint64_t ghcb = LoadPcd(kPcdGhcbBase);
    EXPECT_EQ(unvalidated, (std::vector{ghcb, ghcb + 0x2000, ghcb + 0x4000, 512 * kMiB}));
    EXPECT_FALSE(GhcbExchange().Exit(GhcbExitCode::kWbinvd)) << "the new GHCB works";
  });
}

TEST(SevBringUp, EndsTheGuestWhenTheHostMisbehaves) {
  const auto at_exit = [](uint64_t code, unsigned offset, uint64_t value) {
    return [=](FakeSevHost& host) {
      host.before_return = [=](Ghcb& ghcb, const SevExit& exit) {
        if (exit.code == code) Store(MutableBytesOf(ghcb), offset, value);
      };
    };
  };
  const std::function<void(SevGuest&)> cases[] = {
      at_exit(0x8000FFFD, 0x398, 1),
      at_exit(kPageStateChange, 0x398, 1),
      at_exit(kPageStateChange, 0x3A0, Bit(32)),
      at_exit(kPageStateChange, 0x800, 0xFFFF'0000),  // Moves the end of the request.
      [&](SevGuest& guest) {
        guest.entries_per_exit = 0;  // Says that it has done what it has not.
        at_exit(kPageStateChange, 0x800, 0x009F'00A0)(guest);
      },
      [](SevGuest& guest) { guest.refuses_registration = true; },
      [](SevGuest& guest) { guest.core.allocations_left = 2; },  // None for the table pages.
  };
  for (const auto& misbehave : cases) {
    SCOPED_TRACE(&misbehave - cases);
    InNewProcess([&] {
      SevGuest guest(FakeSevHost::kSevSnp);
      misbehave(guest);
      EXPECT_THROW(guest.BringUp(), MachineStopped);
      EXPECT_TRUE(guest.terminated);
    });
  }
}

TEST(PageStates, GoInBatchesAndAreValidatedFromTheGuestsOwnCopy) {
  FakeSevHost host(FakeSevHost::kSevSnp);
  host.backs_with_small_pages = true;
  std::vector<uint16_t> last_entries;
  host.before_return = [&](Ghcb& ghcb, const SevExit&) {
    last_entries.push_back(Load<uint16_t>(ghcb.shared_buffer, 2));
    MemoryZero(std::span(ghcb.shared_buffer).subspan(8));
  };
  ChangePageState(64 * kMiB, PagesFor(5 * kMiB), PageState::kPrivate, LargePages::kWhereTheyFit);
  EXPECT_EQ(last_entries, (std::vector<uint16_t>{252, 4}));
  EXPECT_TRUE(host.IsValidated(66 * kMiB - 1) && host.IsValidated(69 * kMiB - 1) && !host.IsValidated(69 * kMiB));
  EXPECT_THROW(ChangePageState(64 * kMiB, 1, PageState::kPrivate, LargePages::kNever), MachineStopped);
}

TEST(PageStates, ReachAddressesBeyond40Bits) {
  struct Host : FakeSevHost {
    using FakeSevHost::FakeSevHost;
    uint32_t Pvalidate(uint64_t address, bool, bool) override { return validated = address, 0; }
    uint64_t validated = 0;
  } host(FakeSevHost::kSevSnp);
  ChangePageState(Bit(45), 1, PageState::kPrivate, LargePages::kNever);
  EXPECT_EQ(host.validated, Bit(45));
}

TEST(Encryption, SplitsDownToTheRangeAndProtectsItsTables) {
  InNewProcess([] {
    SevGuest guest(FakeSevHost::kSevEs);
    guest.core.SkipBringUp();
    uint64_t& cr0 = guest.control_registers[hardware::ControlRegister::kCr0];
    cr0 |= kCr0WriteProtect;
    uint64_t& fourth_gigabyte = PointerAt<uint64_t>(kResetPageTablesArea.base)[512 + 3];
    fourth_gigabyte = 3 * kGiB | kCBit | 0x83;

    EXPECT_OK(ShareMmioRange(0xFED40000, 0x5000));
    for (uint64_t page = 0xFED3F000; page <= 0xFED45000; page += 0x1000) {
      EXPECT_EQ(guest.Translate(page)->entry, page | 3 | (page < 0xFED40000 || page == 0xFED45000 ? kCBit : 0));
    }
    EXPECT_EQ(guest.Translate(0xFEE00000)->entry, 0xFEE00083 | kCBit);
    EXPECT_EQ(guest.Translate(fourth_gigabyte & ~kCBit)->entry & kPageWritable, 0U);
    EXPECT_EQ(guest.core.freed_pages, 512U);
    EXPECT_STATUS(ShareMmioRange(4 * kGiB, 0x1000), EFI_NO_MAPPING);
    EXPECT_NE(cr0 & kCr0WriteProtect, 0U);
  });
  const FakeQemu plain;
  EXPECT_STATUS(SetPageEncryption(kGiB, PageState::kShared), EFI_ACCESS_DENIED);
}

std::vector<std::vector<uint8_t>> Measurements() {
  std::vector<std::vector<uint8_t>> events;
  for (auto& hob : Hobs<EFI_HOB_GUID_TYPE>(CallGetHobList())) {
    if (hob.Name == MeasurementEventHob::kGuid) events.push_back(ToVector(HobData(hob)));
  }
  return events;
}

TEST(TdxBringUp, TakesMemoryFromTheHostsListAndHandsOnMeasurements) {
  constexpr EFI_GUID kName = "01234567-89AB-CDEF-0123-456789ABCDEF"_guid;
  Guest<FakeTdxHost> guest;
  guest.SetProcessor("GenuineIntel", 40, true);
  guest.cpuid[0].eax = 0x21;
  guest.fw_cfg.SetFile("etc/msr_feature_control", uint64_t{5});
  guest.guest_page.tdx = {.measurements = 3, .table_digest = {0xA1}, .volume_digest = {0xB2}};
  Store(BytesIn(kVariableFlashArea), 0x34, uint16_t{0x60});
  Store(BytesIn(kVariableFlashArea), 0x60, kName);
  const auto resource = [](uint64_t start, uint64_t length) {
    return EFI_HOB_RESOURCE_DESCRIPTOR{{3, 0x30, 0}, {}, 7, 0x400, start, length};
  };
  ByteWriter(BytesIn(kTdxHostHobArea))
      .Write(EFI_HOB_CPU{{6, 0x10, 0}, 1, 1, {}})
      .Write(resource(0, 512 * kMiB))
      .Write(resource(4 * kGiB, kGiB))
      .Write(resource(UINT64_MAX, 2))
      .Write(EFI_HOB_GUID_TYPE{{4, 0x20, 0}, kName})
      .Write(uint64_t{42})
      .Write(EFI_HOB_GUID_TYPE{{4, 0x2000, 0}, {}});  // Reaches past the area.

  EXPECT_EQ(guest.BringUp().PhysicalAddressBits, 48);
  guest.SetUpProcessor();
  EXPECT_EQ(guest.Resources(EFI_RESOURCE_SYSTEM_MEMORY), (Ranges{{0, 512 * kMiB}}));
  EXPECT_EQ(guest.core.All<EFI_HOB_RESOURCE_DESCRIPTOR>().at(0).ResourceAttribute, 0x407U);
  EXPECT_EQ(guest.Resources(EFI_RESOURCE_MEMORY_UNACCEPTED), (Ranges{{4 * kGiB, kGiB}, {UINT64_MAX, 2}}));
  EXPECT_EQ(guest.Resources(EFI_RESOURCE_MEMORY_MAPPED_IO).at(0).first, 2 * kGiB);
  EXPECT_EQ(guest.Allocations(EfiACPIMemoryNVS), (Ranges{{0x80C000, 0x1000}}));
  EXPECT_EQ(guest.core.All<EFI_HOB_CPU>().size(), 1U);
  EXPECT_EQ(Load<uint64_t>(HobData(*FindGuidHob(kName))), 42U);
  EXPECT_EQ(FindGuidHob(EFI_GUID{}), nullptr);
  EXPECT_EQ(PcdRange(kPcdConfidentialGuestKind, kPcdTdxSharedBitMask), Range(0x200, Bit(47)));
  EXPECT_TRUE(LoadPcd(kPcdSetNxForStack));
  EXPECT_EQ(guest.msrs[0x3A], 5U);
  EXPECT_EQ(guest.mapped[0xFEE00350], 0x700U);
  EXPECT_EQ(guest.fw_cfg.dma_transfers, 0U);

  const auto events = Measurements();
  ASSERT_EQ(events.size(), 2U);
  EXPECT_EQ(std::tuple(Load<uint32_t>(events[0], 4), events[0][0x0E], events[0][0x3E]),
            std::tuple(0x8000000BU, 0xA1, 42));
  EXPECT_EQ(std::tuple(Load<uint32_t>(events[1], 4), events[1][0x0E], events[1][0x3E]),
            std::tuple(0x8000000AU, 0xB2, 58));
  EXPECT_STREQ(reinterpret_cast<const char*>(&events[1][0x43]), "Fv(01234567-89AB-CDEF-0123-456789ABCDEF)");
}

}  // namespace
}  // namespace lumvo::tests
