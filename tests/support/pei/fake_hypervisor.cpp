// The GHCB protocol with the page states of SEV-SNP, and the TDX calls.
#include "tests/support/pei/fake_hypervisor.h"

#include <algorithm>

#include "base/machine/page_tables.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kGhcbMsr = 0xC0010130;
constexpr unsigned kExitCode = 0x390, kInformation1 = 0x398, kInformation2 = 0x3A0, kScratch = 0x3A8, kValid = 0x3F0;
constexpr unsigned kBuffer = 0x800;
constexpr size_t kLowPages = 4 * kGiB / EFI_PAGE_SIZE;

}  // namespace

void PrintTo(const SevExit& exit, std::ostream* stream) {
  *stream << std::hex << "exit " << exit.code << " (" << exit.information1 << ", " << exit.information2 << ")";
  for (const auto& [offset, value] : exit.registers) *stream << " [" << offset << "]=" << value;
}

FakeSevHost::FakeSevHost(uint64_t status)
    : FakeQemu(kCBit), snp_(status == kSevSnp), private_(kLowPages), validated_(kLowPages) {
  guest_page = {.guest_type = GuestSecurityPage::kSevGuest, .sev = {status, 0, kCBit}};
  cpuid[0x80000000].eax = 0x8000001F;
  cpuid[0x8000001F].eax = 2;
  msrs[kSevStatusMsr] = status;
  if (status == kSev) return;

  msrs[kGhcbMsr] = kResetGhcbArea.base;
  const PageTables tables = PageTables::Active(kCBit, [] { return kResetGhcbPageTableArea.base; });
  EXPECT_OK(tables.Change(kResetGhcbArea.base, EFI_PAGE_SIZE, {.clear = kCBit}));
  for (uint64_t page = 0x800; page < 0x1810; ++page) {
    private_[page] = validated_[page] = page != kResetGhcbArea.base / EFI_PAGE_SIZE;
  }
}

bool FakeSevHost::IsShared(uint64_t address) {
  return (Translate(address).value().entry & kCBit) == 0 && (!snp_ || !private_[address / EFI_PAGE_SIZE]);
}

void FakeSevHost::Answer(pei::Ghcb& ghcb, unsigned offset, uint64_t value) {
  Store(MutableBytesOf(ghcb), offset, value);
  MutableBytesOf(ghcb)[kValid + offset / 64] |= Bit(offset / 8 % 8);
}

void FakeSevHost::Vmgexit() {
  uint64_t& msr = msrs[kGhcbMsr];
  if (msr == 0x100) {
    terminated = true;
  } else if (msr % EFI_PAGE_SIZE == 0x012) {
    registered_ghcb_ = AlignDown(msr, EFI_PAGE_SIZE);
    msr = (refuses_registration ? ~uint64_t{0xFFF} : registered_ghcb_) | 0x013;
  } else {
    EXPECT_FALSE(interrupts_enabled);
    EXPECT_TRUE(IsShared(msr)) << "the GHCB is encrypted";
    EXPECT_TRUE(!snp_ || msr == registered_ghcb_) << "the GHCB is not registered";
    ServeGhcb(*PointerAt<pei::Ghcb>(msr));
  }
}

void FakeSevHost::ServeGhcb(pei::Ghcb& ghcb) {
  const MutableBytes page = MutableBytesOf(ghcb);
  std::map<unsigned, uint64_t> valid;
  for (unsigned offset = 0; offset < kValid; offset += 8) {
    if ((page[kValid + offset / 64] & Bit(offset / 8 % 8)) != 0) valid[offset] = Load<uint64_t>(page, offset);
  }
  SevExit exit{valid.at(kExitCode), valid.at(kInformation1), valid.at(kInformation2), valid};
  const bool moves_string = exit.code == 0x7B && (exit.information1 & 4) != 0;
  if (moves_string || exit.code == 0x80000001 || exit.code == 0x80000002 || exit.code == 0x80000010) {
    EXPECT_EQ(valid[kScratch], AddressOf(&page[kBuffer]));
  }
  for (const unsigned offset : {kExitCode, kInformation1, kInformation2, kScratch}) exit.registers.erase(offset);
  exits.push_back(exit);

  MemoryZero(page.subspan(kValid, 16));
  Answer(ghcb, kInformation1, 0);
  Answer(ghcb, kInformation2, exit.code == 0x8000FFFD ? kFeatures : 0);
  for (const auto& [offset, value] : answers) Answer(ghcb, offset, value);
  if (exit.code == 0x80000010) ChangePageStates(ghcb);
  if (before_return) before_return(ghcb, exit);
}

void FakeSevHost::ChangePageStates(pei::Ghcb& ghcb) {
  auto current = Load<uint16_t>(ghcb.shared_buffer, 0);
  for (size_t done = 0; current <= Load<uint16_t>(ghcb.shared_buffer, 2) && done < entries_per_exit; ++done) {
    const auto entry = Load<uint64_t>(ghcb.shared_buffer, 8 + 8 * current++);
    const uint64_t first = BitField(entry, 51, 12);
    for (uint64_t page = first; page < first + (BitField(entry, 56, 56) != 0 ? 512 : 1) && page < kLowPages; ++page) {
      private_[page] = BitField(entry, 55, 52) == 1;
      if (!private_[page] && validated_[page]) ADD_FAILURE() << "a page was shared while it was still validated";
    }
  }
  Store(ghcb.shared_buffer, 0, current);
}

uint32_t FakeSevHost::Pvalidate(uint64_t address, bool large_page, bool validate) {
  if (large_page && backs_with_small_pages) return 6;
  const uint64_t first = address / EFI_PAGE_SIZE;
  for (uint64_t page = first; page < first + (large_page ? 512 : 1); ++page) {
    if (!private_.at(page)) return 1;
    if (validated_[page] == validate) return 0xFF;
    validated_[page] = validate;
  }
  return 0;
}

void InNewProcess(const std::function<void()>& boot) {
  EXPECT_EXIT(
      {
        boot();
        const testing::TestResult& result = *testing::UnitTest::GetInstance()->current_test_info()->result();
        for (int part = 0; part < result.total_part_count(); ++part) std::cerr << result.GetTestPartResult(part);
        std::_Exit(result.Failed());
      },
      testing::ExitedWithCode(0), "");
}

FakeTdxHost::FakeTdxHost() {
  guest_page.guest_type = GuestSecurityPage::kTdxGuest;
  SetProcessor("GenuineIntel", 48, true);
  cpuid[0].eax = 0x21;
  cpuid[0x21] = CpuidSpelling("IntelTDX    ", 0);
}

void FakeTdxHost::Tdcall(hardware::TdcallRegisters& registers) {
  if (registers.rax == 0) return ServeCall(registers);
  if (registers.rax == 1) {
    registers = {.rcx = 48};
  } else {
    EXPECT_EQ(registers.rax, 3U);
    registers = exception_information.value_or(hardware::TdcallRegisters{.rax = Bit(63)});
  }
}

void FakeTdxHost::ServeCall(hardware::TdcallRegisters& registers) {
  EXPECT_EQ(registers.rcx, 0xFFECU);
  EXPECT_EQ(registers.rdx | registers.r8 | registers.r9 | registers.r10, 0U);
  const Call call = calls.emplace_back(Call{registers.r11, registers.r12, registers.r13, registers.r14, registers.r15});
  const auto [function, first, second, target, value] = call;
  registers = {.r10 = refused_functions.contains(function) ? Bit(63) : 0};
  if (registers.r10 != 0) return;
  switch (function) {
    case 10: {
      const hardware::CpuidResult leaf = cpuid[static_cast<uint32_t>(first)];
      registers = {.r12 = leaf.eax, .r13 = leaf.ebx, .r14 = leaf.ecx, .r15 = leaf.edx};
      break;
    }
    case 12: break;
    case 30:
      if (second == 0) registers.r11 = FakeQemu::In(static_cast<uint16_t>(target), first);
      if (second == 1) FakeQemu::Out(static_cast<uint16_t>(target), first, static_cast<uint32_t>(value));
      break;
    case 31: registers.r11 = msrs[static_cast<uint32_t>(first)]; break;
    case 32: msrs[static_cast<uint32_t>(first)] = second; break;
    case 48:
      EXPECT_NE(target & kSharedBit, 0U);
      if (second == 0) registers.r11 = mapped[target & ~kSharedBit];
      if (second == 1) mapped[target & ~kSharedBit] = value;
      break;
    default: ADD_FAILURE() << "no such function: " << function;
  }
}

uint32_t FakeTdxHost::In(uint16_t, size_t) { throw std::logic_error("IN in a TDX guest"); }
void FakeTdxHost::Out(uint16_t, size_t, uint32_t) { throw std::logic_error("OUT in a TDX guest"); }
uint64_t FakeTdxHost::ReadMapped(uint64_t, size_t) { throw std::logic_error("a direct device read in a TDX guest"); }
void FakeTdxHost::WriteMapped(uint64_t, size_t, uint64_t) {
  throw std::logic_error("a direct device write in a TDX guest");
}
void FakeTdxHost::WriteMsr(uint32_t, uint64_t) { throw std::logic_error("WRMSR in a TDX guest"); }

}  // namespace lumvo::tests
