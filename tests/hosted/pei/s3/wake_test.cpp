// S3WakePeim from its PPI to the waking vector, with sound save stores and damaged ones.
#include <format>

#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/s3/resume.h"
#include "pei/s3/save_store.h"
#include "tests/support/check.h"
#include "tests/support/pei/sleeping_guest.h"
#include "uefi/ppi/management_mode.h"
#include "uefi/ppi/markers.h"

namespace lumvo::tests {
namespace {

using namespace pei;
using Codes = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr std::pair<uint32_t, uint32_t> kRunningScript{1, 0x03031005}, kWaking{1, 0x03031006};
constexpr std::pair<uint32_t, uint32_t> kCannotWake{0x80000002, 0x03031004};

std::optional<Woken> Resume() {
  EXPECT_OK(s3::S3WakeEntry());
  try {
    SleepingGuest::Resume();
  } catch (const Woken& woken) {
    return woken;
  } catch (const MachineStopped&) {
  }
  return std::nullopt;
}

void AskForLongMode(SleepingGuest& guest) {
  guest.facs.XFirmwareWakingVector = reinterpret_cast<uintptr_t>(SleepingGuest::WakeInLongMode);
  guest.facs.Version = 2;
  guest.facs.Flags = 2;
  guest.facs.OspmFlags = 1;
}

TEST(S3Wake, RestoresRunsTheExecutorAndWakes) {
  SleepingGuest guest;
  const MutableBytes memory = BytesIn({0x4000000, 6});
  MemoryMove(memory, BytesOf("abc..").first(5));
  guest.store.Entries[4] = {{}, 0x4000003, 0x4000000, 1, 1};
  guest.store.Entries[5] = {{}, 0x4000004, 0x4000001, 1, 0};
  guest.store.Entries[7] = {{}, 0x4000004, 0x4000002, 1, 1};  // Behind the end.
  guest.script_status = 1;

  EXPECT_EQ(Resume().value().vector, 0x9A000U);
  EXPECT_EQ(AsAscii(memory.first(5)), "abca.");
  EXPECT_EQ(guest.store.Signature, 0x5347424CU);
  EXPECT_EQ(guest.stack_top, SleepingGuest::kStack + 0x1000);
  EXPECT_EQ(std::pair(uint16_t{guest.gdt.limit}, guest.data_selector), std::pair(uint16_t{71}, uint16_t{0x18}));
  EXPECT_EQ(guest.core.status_codes, (Codes{kRunningScript, {0x40000002, 0x03031003}, kWaking}));
  EXPECT_OK(CallLocatePpi(BootScriptDonePpi::kGuid));
  EXPECT_OK(CallLocatePpi(EFI_PEI_END_OF_PEI_PHASE_PPI::kGuid));
  EXPECT_FALSE(CallLocatePpi(S3MmResumeMarkerPpi::kGuid));
  EXPECT_TRUE(guest.mapped.empty()) << "no SMI";

  uint32_t too_small = 0;
  size_t size = sizeof(too_small);
  EXPECT_STATUS(s3::RestoreSavedRegion(S3ResumeAnchorGuid, &too_small, size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 8U);
  EXPECT_STATUS(s3::RestoreSavedRegion(S3ResumeAnchorGuid), EFI_WRITE_PROTECTED);
}

TEST(S3Wake, MapsWhatTheModeOfTheVectorNeeds) {
  constexpr uint64_t kCBit = Bit(47);
  const struct {
    bool long_mode, gigabyte_pages;
    uint8_t width_in_hob;
    uint64_t mapped, table_pages;
  } cases[] = {{false, false, 40, 4 * kGiB, 6},
               {false, true, 40, Bit(39), 2},
               {true, false, 36, Bit(36), 66},
               {true, true, 0, Bit(40), 3},
               {true, true, 52, Bit(48), 513}};
  for (const auto& expected : cases) {
    SCOPED_TRACE(&expected - cases);
    const uint64_t mask = expected.long_mode ? 0 : kCBit;
    SleepingGuest guest(mask);
    StorePcd(kPcdEncryptionMask, mask);
    guest.SetProcessor("AuthenticAMD", 40, expected.gigabyte_pages);
    if (expected.width_in_hob != 0) AddCpuHob(expected.width_in_hob);
    AskForLongMode(guest);
    if (!expected.long_mode) guest.facs.OspmFlags = 0, guest.facs.XFirmwareWakingVector = 0x100000;
    const MutableBytes area = BytesIn({SleepingGuest::kPageTables, expected.table_pages * EFI_PAGE_SIZE + 1});
    MemoryFill(area, 0x55);

    EXPECT_EQ(Resume().value().bits, expected.long_mode ? 64U : 32U);
    const uint64_t page_size = expected.gigabyte_pages ? kGiB : 2 * kMiB;
    EXPECT_EQ(guest.Translate(expected.mapped - 1).value().entry, (expected.mapped - page_size) | mask | 0x83);
    EXPECT_TRUE(expected.mapped == Bit(48) || !guest.Translate(expected.mapped));
    EXPECT_EQ(area.back(), 0x55);
  }
}

TEST(S3Wake, StopsAtDamage) {
  constexpr uint64_t kEnd = SleepingGuest::kRamEnd;
  const std::pair<void (*)(SleepingGuest&), Codes> cases[] = {
      {[](auto& guest) { guest.store.Entries[0].Length = 0; }, {kCannotWake}},
      {[](auto& guest) { guest.store.Entries[0].Length = 4; }, {kCannotWake}},
      {[](auto& guest) { guest.store.Entries[1].Attributes = 0; }, {kCannotWake}},
      {[](auto& guest) { guest.store.Entries[1].Length = 0x27; }, {kCannotWake}},
      {[](auto& guest) { guest.store.Entries[2].Length = 9; }, {kCannotWake}},
      {[](auto& guest) { guest.store.Entries[3].Name = {}; }, {kCannotWake}},
      {[](auto& guest) { guest.store.Entries[4] = {{}, kEnd - 1, kEnd - 8, 2, 1}; }, {kCannotWake}},
      {[](auto& guest) { guest.store.Entries[4] = {{}, kEnd - 8, UINT64_MAX, 2, 1}; }, {kCannotWake}},
      {[](auto& guest) { guest.anchor -= 8; }, {kCannotWake}},
      {[](auto& guest) { guest.executor = {}; }, {kCannotWake}},
      {[](auto& guest) { guest.context.StackSize = UINT64_MAX; }, {kCannotWake}},
      {[](auto& guest) { guest.context.StackSize = 0; }, {kCannotWake}},
      {[](auto& guest) { guest.context.PageTables = kEnd - 5 * EFI_PAGE_SIZE; }, {kCannotWake}},
      {[](auto& guest) { guest.context.PageTables += 8; }, {kCannotWake}},
      {[](auto& guest) { guest.core.pool_is_full = true; }, {{0x80000002, 0x03031005}}},
      {[](auto& guest) { guest.context.Facs = 0; }, {kRunningScript, kCannotWake}},
      {[](auto& guest) { guest.facs.Signature = 0; }, {kRunningScript, kCannotWake}},
      {[](auto& guest) { guest.facs.FirmwareWakingVector = 0; }, {kRunningScript, kCannotWake}},
      {[](auto& guest) { guest.facs.XFirmwareWakingVector = 4 * kGiB; }, {kRunningScript, kCannotWake}},
  };
  for (const auto& damage : cases) {
    SCOPED_TRACE(&damage - cases);
    SleepingGuest guest;
    damage.first(guest);
    EXPECT_FALSE(Resume());
    EXPECT_EQ(guest.core.status_codes, damage.second);
  }
}

// Two regions of management-mode memory, and a log of all that is asked of it.
struct GuestWithManagementMode : SleepingGuest {
  static constexpr uint64_t kEntry = 0x5000000;

  static std::string& Log() { return static_cast<GuestWithManagementMode&>(Current()).log; }

  template <char kService>
  static EFI_STATUS Serve(const EFI_PEI_SERVICES**, const EFI_PEI_MM_ACCESS_PPI*, size_t region) {
    if (region == 2) return EFI_INVALID_PARAMETER;
    Log() += {kService, static_cast<char>('0' + region), ' '};
    return EFI_SUCCESS;
  }

  static EFI_STATUS Communicate(const EFI_PEI_MM_COMMUNICATION_PPI*, void* message, size_t* size) {
    Log() += std::format("{:X}/{} ", *static_cast<uint32_t*>(message), *size);
    return EFI_SUCCESS;
  }

  GuestWithManagementMode() {
    static constexpr EFI_PEI_MM_ACCESS_PPI kAccess{.Open = Serve<'O'>, .Close = Serve<'C'>, .Lock = Serve<'L'>};
    static constexpr EFI_PEI_MM_COMMUNICATION_PPI kCommunication{Communicate};
    static constexpr EFI_PEI_PPI_DESCRIPTOR kPpis[] = {{EFI_PEI_PPI_DESCRIPTOR_PPI, &kAccess.kGuid, &kAccess},
                                                       {kLastPpi, &kCommunication.kGuid, &kCommunication}};
    EXPECT_OK(CallInstallPpi(kPpis));
    AddGuidHobCopy(S3ResumeAnchorGuid, BytesOf(EFI_SMRAM_DESCRIPTOR{.CpuStart = AddressOf(&record)}));
    record = {.Signature = 0x34365F33534D4D53, .EntryPoint = kEntry, .StackBase = 0x5100000, .StackSize = 0x100};
    other_code = [this](uint64_t entry) {
      log += std::format("resume {:X} {:X} ", entry, stack_top);
      reinterpret_cast<hardware::StackEntry>(record.ReturnEntry)(PointerAt(record.ReturnContext1),
                                                                 PointerAt(record.ReturnContext2));
    };
  }

  void WriteMapped(uint64_t address, size_t /*width*/, uint64_t value) override {
    log += std::format("{:X}={:X} ", address & 0xFFF, value);
  }
  void WriteMsr(uint32_t index, uint64_t value) override { log += std::format("{:X}={:X} ", index, value); }

  MmResumeRecord& record = *PointerAt<MmResumeRecord>(0x5200000);
  std::string log;
};

TEST(S3Wake, GoesThroughManagementModeAndLocksIt) {
  const std::string locked = "C0 C1 L0 L1 8F9D4825/24 96F5296D/24 ";
  {
    GuestWithManagementMode guest;
    guest.mapped[0xFEE00020] = 3 << 24;
    EXPECT_TRUE(Resume());
    EXPECT_EQ(guest.log, "O0 O1 resume 5000000 5100100 310=0 300=C4200 310=3000000 300=4200 " + locked);
    EXPECT_OK(CallLocatePpi(S3MmResumeMarkerPpi::kGuid));
  }
  GuestWithManagementMode guest;
  guest.record.Signature = 0;
  guest.msrs[0x1B] |= 0x400;
  guest.msrs[0x802] = 0x123;
  EXPECT_TRUE(Resume());
  EXPECT_EQ(guest.log, "O0 O1 830=C4200 830=12300004200 " + locked);
}

}  // namespace
}  // namespace lumvo::tests
