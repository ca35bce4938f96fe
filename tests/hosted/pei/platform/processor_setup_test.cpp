// ProcessorSetupPeim: exceptions, the local APIC, the self-test, the processor services and page holes.
#include "base/machine/exceptions.h"
#include "base/machine/local_apic.h"
#include "pei/cpu/page_holes.h"
#include "pei/cpu/self_test.h"
#include "tests/hosted/pei/platform/guest.h"
#include "uefi/industry/pe_image.h"
#include "uefi/lumvo/mp_services_extended.h"

namespace lumvo::tests {
namespace {

using namespace pei;

constexpr uint64_t kImage = 0x2000000;

// Looks up the table base at every call, so it follows the processor if a new table is loaded.
InterruptGate& Gate(size_t vector) { return PointerAt<InterruptGate>(FakeHardware::Current().idt.base)[vector]; }

template <class Ppi>
void Offer(const Ppi& ppi) {
  EXPECT_OK(CallInstallPpi(Must(NewInPool<EFI_PEI_PPI_DESCRIPTOR>(kLastPpi, &Ppi::kGuid, &ppi))));
}

// A PE32+ header whose CodeView record names "Probe.pdb".
void PlaceImage() {
  const MutableBytes image = MutableBytesAt(PointerAt(kImage), 0x1000);
  Store(image, 0, EFI_IMAGE_DOS_HEADER{EFI_IMAGE_DOS_SIGNATURE, {}, 0x40});
  Store(image, 0x40, EFI_IMAGE_NT_SIGNATURE);
  // The optional header follows the 4-byte signature and the 20-byte file header, so 0x40 becomes
  // 0x58.
  Store(image, 0x58,
        EFI_IMAGE_OPTIONAL_HEADER64{.Magic = 0x20B, .AddressOfEntryPoint = 0x500, .NumberOfRvaAndSizes = 16});
  // Data directories start 0x70 bytes into a PE32+ optional header, and number 6 is the debug
  // directory. It has room for two entries and just the second is filled in, so the search has to
  // look past the first.
  Store(image, 0x58 + 0x70 + 6 * 8, EFI_IMAGE_DATA_DIRECTORY{0x200, 2 * 28});
  Store(image, 0x200 + 28, EFI_IMAGE_DEBUG_DIRECTORY_ENTRY{.Type = 2, .SizeOfData = 40, .RVA = 0x300});
  Store(image, 0x300, "RSDS"_signature);
  // The name follows the RSDS signature, a GUID and an age: 4 + 16 + 4 bytes, hence 0x318.
  MemoryMove(image.subspan(0x318), BytesOf("Probe.pdb"));
}

TEST(Exceptions, AJumpToNowhereIsDumpedWithItsCaller) {
  Guest guest;
  // In xAPIC mode the identifier is in the top eight bits of this register.
  guest.mapped[0xFEE00020] = 5 << 24;
  guest.SetUpProcessor();
  PlaceImage();
  const uint64_t return_address = kImage + 0x612;
  // The instruction pointer lies in no image, so the dump has to take the return address from the
  // top of the stack to name the caller. Error code 0x11 sets bits 0 and 4, shown as P:1 and I:1.
  EFI_SYSTEM_CONTEXT_X64 context{.ExceptionData = 0x11, .Rip = 0xBAD, .Rsp = AddressOf(&return_address), .R15 = 15};
  EXPECT_THROW(HandleCpuException(14, &context), MachineStopped);

  EXPECT_TRUE(
      guest.serial.starts_with("!!!! X64 Exception Type - 0E(#PF - Page-Fault)  CPU Apic ID - 00000005 !!!!\r\n"
                               "ExceptionData - 0000000000000011  I:1 R:0 U:0 W:0 P:1 PK:0 SS:0 SGX:0\r\n"
                               "RIP  - 0000000000000BAD, CS "))
      << guest.serial;
  EXPECT_TRUE(guest.serial.contains("R15 - 000000000000000F\r\n"));
  EXPECT_TRUE(guest.serial.ends_with(
      "!!!! Find image based on IP(0x2000612) Probe.pdb (ImageBase=0000000002000000, EntryPoint=0000000002000500) !!!!\r\n"))
      << guest.serial;
}

TEST(Exceptions, EarlierOwnersKeepTheirVectors) {
  Guest guest;
  // 256 bytes hold 16 gates, so vectors from 16 up lie outside the table and must keep their old
  // handlers.
  guest.idt.limit = 0xFF;
  for (size_t vector = 0; vector < 32; ++vector) Gate(vector) = InterruptGate::To(0x1000 + vector);
  // Attribute 0 leaves the vector to its owner, 1 puts the new handler before the old one, and 2
  // puts it after. Vector 99 is out of range and has no effect. The entry with 0x80000000 ends the
  // list.
  static constexpr EFI_VECTOR_HANDOFF_INFO kOwners[] = {
      {1, 0, {}}, {3, 1, {}}, {6, 2, {}}, {99, 1, {}}, {0, 0x80000000, {}}};
  static constexpr EFI_PEI_VECTOR_HANDOFF_INFO_PPI kPpi{kOwners};
  Offer(kPpi);
  guest.SetUpProcessor();
  PlaceImage();
  for (size_t vector = 0; vector < 32; ++vector) {
    EXPECT_EQ(Gate(vector).Handler() == 0x1000 + vector, vector == 1 || vector >= 16) << vector;
  }

  EFI_SYSTEM_CONTEXT_X64 context{.Rflags = 0x202, .Rip = kImage + 0x600};
  // The return value is the address to continue at. Here the dump comes first and then the old
  // handler gets its turn.
  EXPECT_EQ(HandleCpuException(3, &context), 0x1003U);
  EXPECT_TRUE(
      guest.serial.starts_with("!!!! X64 Exception Type - 03(#BP - Breakpoint)  CPU Apic ID - 00000000 !!!!\r\nRIP"));

  guest.serial.clear();
  // Here the old handler runs first, so nothing is printed yet. The context is changed to return
  // into the stub for vector 6, with the interrupt flag cleared (0x202 becomes 2) so that nothing
  // can come in between.
  EXPECT_EQ(HandleCpuException(6, &context), 0x1006U);
  EXPECT_EQ(guest.serial, "");
  EXPECT_EQ(PointerAt<EntryStub>(context.Rip)->vector, 6);
  EXPECT_EQ(context.Rflags, 2U);
  // The stub raises the second call, which dumps and stops. The dump must show the RIP and flags
  // saved from the first call, not the altered ones.
  EXPECT_THROW(HandleCpuException(6, &context), MachineStopped);
  EXPECT_TRUE(guest.serial.contains("RIP  - 0000000002000600, CS  - 0000000000000000, RFLAGS - 0000000000000202"));
}

TEST(ProcessorSetup, BadHandoffInformationLeavesOnlyThePageHoles) {
  Guest guest;
  // Attribute 3 is none of the three that the setup accepts. No gate is written and no processor
  // services appear, yet the page hole is still cut.
  static constexpr EFI_VECTOR_HANDOFF_INFO kOwners[] = {{1, 3, {}}};
  static constexpr EFI_PEI_VECTOR_HANDOFF_INFO_PPI kPpi{kOwners};
  Offer(kPpi);
  guest.SetProcessor("GenuineIntel", 39, true);
  AddGuidHobCopy(PageHoleHob{.Base = 0x1000000, .Size = 0x1000});
  guest.SetUpProcessor();
  EXPECT_EQ(Gate(0).Handler(), 0U);
  EXPECT_EQ(CallLocatePpi<EFI_PEI_MP_SERVICES_PPI>(), nullptr);
  EXPECT_FALSE(guest.Translate(0x1000000));
}

TEST(ProcessorSetup, WiresTheApicInEitherMode) {
  for (const bool x2apic : {false, true}) {
    Guest guest;
    if (x2apic) guest.msrs[0x1B] |= 0x400;
    // Returns a reference, so the same code reads and writes either mode. Register 0xF0 is memory
    // at 0xFEE000F0 or MSR 0x80F.
    const auto apic = [&](uint32_t offset) -> uint64_t& {
      return x2apic ? guest.msrs[0x800 + offset / 16] : guest.mapped[0xFEE00000 + offset];
    };
    apic(0xF0) = 0x12FF;
    apic(0x350) = apic(0x360) = 0x1A033;
    // An 8-bit xAPIC identifier cannot hold 300, so in that mode the expected value must come from
    // CPUID leaf 0xB.
    apic(0x20) = x2apic ? 300 : 0;
    guest.cpuid[0xB] = {0, 1, 0, 300};
    guest.SetUpProcessor();
    // The spurious vector becomes 0x0F with the enable bit 0x100 set, and bit 12 survives. Both
    // local interrupt entries keep vector 0x33 and lose their mask, trigger and polarity bits.
    // Delivery mode 7 (external) goes to the first and 4 (NMI) to the second.
    EXPECT_EQ(std::tuple(apic(0xF0), apic(0x350), apic(0x360)), std::tuple(0x130FUL, 0x733UL, 0x433UL));
    EXPECT_EQ(ReadApicIdentifier(), 300U);
  }
}

template <uint32_t... kWords>
EFI_STATUS GiveWords(const EFI_PEI_SERVICES**, uint64_t* size, void* buffer) {
  // The capacity arrives in size, and the status tells the caller whether the words fitted.
  return CopyToCaller(BytesOf(std::array{kWords...}), *size, buffer).Status();
}

TEST(ProcessorSetup, ReportsAndOffersTheSelfTestResult) {
  using One = EFI_SEC_PLATFORM_INFORMATION_PPI;
  using All = EFI_SEC_PLATFORM_INFORMATION2_PPI;
  // A result for one processor overrides the HOB, and a table for all overrides both. The table is
  // a count followed by pairs of identifier and health: in <2, 1, 5, 0, 9> processor 0 is listed
  // second and has 9. A count of 0 gives no result, so 7 from the HOB stands and a table with one
  // entry is offered. A count of 1000 with one record is not believed either, but the PPI that
  // gave it stays in place.
  const struct {
    uint32_t in_hob;
    One one;
    All all;
    uint32_t health;
    uint32_t offered_count;
  } cases[] = {{0, {}, {}, 0, 1},
               {7, {}, {}, 7, 1},
               {7, {GiveWords<8>}, {}, 8, 1},
               {7, {GiveWords<8>}, {GiveWords<2, 1, 5, 0, 9>}, 9, 2},
               {7, {}, {GiveWords<0>}, 7, 1},
               {7, {}, {GiveWords<1000, 1, 5>}, 7, 1000}};
  for (const auto& row : cases) {
    SCOPED_TRACE(&row - cases);
    Guest guest;
    if (row.in_hob != 0) AddGuidHobCopy(One::kGuid, BytesOf(row.in_hob));
    if (row.one.PlatformInformation != nullptr) Offer(row.one);
    if (row.all.PlatformInformation2 != nullptr) Offer(row.all);
    guest.SetUpProcessor();
    EXPECT_EQ(FindGuidHob<cpu::ProcessorBistHob>()->boot_processor.InfoRecord.HealthFlags, row.health);
    // The bool serves as the length of the expected list: one status code for a failed self-test,
    // none for a healthy processor.
    EXPECT_EQ(guest.core.status_codes, decltype(guest.core.status_codes)(row.health != 0, {0x80000002, 0x00011004}));
    uint32_t offered[5];
    uint64_t size = sizeof(offered);
    EXPECT_OK(CallLocatePpi<All>()->PlatformInformation2(nullptr, &size, offered));
    EXPECT_EQ(offered[0], row.offered_count);
  }
}

TEST(ProcessorSetup, ShowsOneProcessor) {
  Guest guest;
  guest.SetUpProcessor();
  const auto* standard = CallLocatePpi<EFI_PEI_MP_SERVICES_PPI>();
  const auto* extended = CallLocatePpi<MpServicesExtendedPpi>();
  size_t count = 0, enabled = 0;
  EFI_PROCESSOR_INFORMATION info;
  EXPECT_OK(standard->GetNumberOfProcessors(nullptr, standard, &count, &enabled));
  EXPECT_OK(extended->GetProcessorInfo(extended, 0, &info));
  EXPECT_EQ(std::tuple(count, enabled, info.StatusFlag), std::tuple(1UL, 1UL, 7U));
  EXPECT_STATUS(standard->GetProcessorInfo(nullptr, standard, 1, &info), EFI_NOT_FOUND);
  // Processor 1 does not exist, so this also fixes the order of the checks: the null pointer is
  // reported before the bad index.
  EXPECT_STATUS(standard->GetProcessorInfo(nullptr, standard, 1, nullptr), EFI_INVALID_PARAMETER);
  // The count was 1 from the call above, so 2 means that the procedure ran exactly once.
  EXPECT_OK(extended->RunOnAllCpus(extended, [](void* runs) { ++*static_cast<size_t*>(runs); }, 0, &count));
  EXPECT_EQ(count, 2U);
}

TEST(PageHoles, AreCutOutOfNewTables) {
  // Two upper tables, then a directory for the split gigabyte and two page tables make five.
  // Without 1 GiB pages, 36 bits need 64 directories in any case, so just the two page tables are
  // added.
  const struct {
    unsigned bits;
    bool gigabyte_pages;
    size_t table_count;
  } cases[] = {{39, true, 2 + 3}, {36, false, 2 + 64 + 2}};
  for (const auto& row : cases) {
    Guest guest;
    guest.SetProcessor("GenuineIntel", row.bits, row.gigabyte_pages);
    // The size is not a whole number of pages, so this hole is not cut and 0x3000000 stays mapped.
    // The next one crosses a 2 MiB boundary at 0x1200000 and therefore needs two page tables.
    AddGuidHobCopy(PageHoleHob{.Base = 0x3000000, .Size = 0x1800});
    AddGuidHobCopy(PageHoleHob{.Base = 0x11FF000, .Size = 0x2000});
    guest.SetUpProcessor();
    EXPECT_EQ(guest.Allocations(EfiBootServicesData).size(), row.table_count);
    for (const uint64_t address : {0UL, 0x11FE000UL, 0x1201000UL, 0x3000000UL, Bit(row.bits) - 0x1000}) {
      const Translation page = guest.Translate(address).value();
      // Bit 7 marks a large page and differs with the page size, so it is masked out. What remains
      // is the address with present and writable set.
      EXPECT_EQ(page.entry & ~0x80UL, AlignDown(address, page.page_size) | 3);
    }
    for (const uint64_t address : {0x11FF000UL, 0x1200000UL, Bit(row.bits)}) EXPECT_FALSE(guest.Translate(address));
    // Unmapping a page that is already gone succeeds, while a range that straddles 4 GiB is
    // refused.
    EXPECT_OK(cpu::UnmapPageRange(0x11FF000, 0x1000));
    EXPECT_STATUS(cpu::UnmapPageRange(4 * kGiB - 0x1000, 0x2000), EFI_UNSUPPORTED);
  }
}

TEST(PageHoles, LeaveTheOldTablesWhenMemoryRunsOut) {
  Guest guest;
  AddGuidHobCopy(PageHoleHob{.Base = 0x1000000, .Size = 0x1000});
  // A hole of one page needs a table on each of four levels, so three allocations cannot be
  // enough. CR3 must not have been switched to the unfinished tables.
  guest.core.allocations_left = 3;
  guest.SetUpProcessor();
  EXPECT_EQ(guest.control_registers[hardware::ControlRegister::kCr3], kResetPageTablesArea.base);
}

}  // namespace
}  // namespace lumvo::tests
