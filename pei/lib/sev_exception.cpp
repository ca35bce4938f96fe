// Emulates, through the GHCB, the instruction that raised #VC. The exception's error code says which kind it was.
#include <algorithm>

#include "base/machine/exceptions.h"
#include "base/machine/guest.h"
#include "base/machine/local_apic.h"
#include "base/machine/page_tables.h"
#include "pei/lib/ghcb.h"
#include "pei/lib/guest_exceptions.h"
#include "pei/lib/instruction.h"
#include "pei/lib/snp_cpuid.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::pei::inline lib {
namespace {

using enum GhcbExitCode;

constexpr uint64_t kDeepestNesting = 2;
constexpr uint64_t kDr7AtReset = 0x400;
constexpr uint64_t kXcr0AtReset = 1;
constexpr uint64_t kPrivilegeLevelMask = 3;
constexpr unsigned kPrivilegeLevelShift = 24;
constexpr uint16_t kWriteMsrOpcode = DecodedInstruction::kTwoByteOpcode | 0x30;
constexpr uint16_t kReadMsrOpcode = DecodedInstruction::kTwoByteOpcode | 0x32;

using RegisterSet = unsigned;
constexpr RegisterSet kA = 1, kB = 2, kC = 4, kD = 8;
constexpr struct {
  RegisterSet member;
  GhcbField field;
  uint64_t Context::* slot;
} kSharedRegisters[] = {{kA, GhcbField::kRax, &Context::Rax},
                        {kB, GhcbField::kRbx, &Context::Rbx},
                        {kC, GhcbField::kRcx, &Context::Rcx},
                        {kD, GhcbField::kRdx, &Context::Rdx}};

// An instruction for which the host gets some registers and gives others back.
struct RegisterExit {
  GhcbExitCode code;
  RegisterSet sent = 0;
  RegisterSet received = 0;
  bool has_modrm = false;
  uint64_t information = 0;
};
constexpr RegisterExit kRegisterExits[] = {
    {kRdtsc, 0, kA | kD},
    {kRdpmc, kC, kA | kD},
    {kInvd},
    {kVmmcall, kA, kA, true},
    {kRdtscp, 0, kA | kC | kD, true},
    {kWbinvd},
    {kMonitor, kA | kC | kD, 0, true},
    {kMwait, kA | kC, 0, true},
};
constexpr RegisterExit kReadMsrExit{kMsr, kC, kA | kD};
constexpr RegisterExit kWriteMsrExit{.code = kMsr, .sent = kA | kC | kD, .information = 1};

// How the architecture describes a port instruction. Each size, in bytes, is also its own bit.
uint64_t DescribePortMove(const PortMove& move, unsigned address_size) {
  constexpr uint64_t kInput = Bit(0), kString = Bit(2), kRepeated = Bit(3), kDataSegment = 3 << 10;
  constexpr unsigned kSizeShift = 4, kAddressSizeShift = 6, kPortShift = 16;
  return (move.input ? kInput : 0) | (move.string ? kString : 0) | (move.repeated ? kRepeated : 0) |
         (move.string && !move.input ? kDataSegment : 0) | move.size << kSizeShift | address_size << kAddressSizeShift |
         uint64_t{move.port} << kPortShift;
}

// The host can fault on any page. Were private memory taken for a device, it would see and choose what is stored there.
bool CheckMmioShared(uint64_t address, unsigned size) {
  if (AlignDown(address, EFI_PAGE_SIZE) == LocateLocalApicBase()) return true;
  const PageTables tables(ReadCr3(), EncryptionMask(), nullptr);
  const auto shared = [&tables](uint64_t byte) {
    const PageMapping mapping = tables.Walk(byte);
    return mapping.IsPresent() && (mapping.entry & EncryptionMask()) == 0;
  };
  return shared(address) && shared(address + size - 1);
}

// A step that fails has either met an exception, which is kept, or found the instruction or the answer unsupported.
class Emulation {
 public:
  Emulation(Ghcb& ghcb, Context& context) : exchange_(ghcb), companion_(GhcbCompanion::Of(ghcb)), context_(context) {}

  std::optional<GuestException> Run() {
    auto instruction = DecodedInstruction::At(context_);
    if (instruction && Dispatch(*instruction)) {
      context_.Rip += instruction->Length();
      return std::nullopt;
    }
    return exception_ ? exception_ : UnsupportedExit();
  }

 private:
  Result<void> Dispatch(DecodedInstruction& instruction) {
    const auto code = static_cast<GhcbExitCode>(context_.ExceptionData);
    switch (code) {
      case kReadDr7: return ReadDr7(TRY(instruction.DecodeModRm()));
      case kWriteDr7: return WriteDr7(TRY(instruction.DecodeModRm()));
      case kCpuid: return Cpuid();
      case kPortIo: return PortIo(TRY(instruction.DecodePortMove(context_)), instruction.AddressSize());
      case kNestedPageFault: return Mmio(TRY(instruction.DecodeMmioMove(context_)));
      case kMsr:
        if (instruction.Opcode() == kReadMsrOpcode) return ExchangeRegisters(kReadMsrExit);
        return instruction.Opcode() == kWriteMsrOpcode ? ExchangeRegisters(kWriteMsrExit) : EFI_UNSUPPORTED;
      default: break;
    }
    const auto* exit = std::ranges::find(kRegisterExits, code, &RegisterExit::code);
    if (exit == std::end(kRegisterExits)) return EFI_UNSUPPORTED;
    if (exit->has_modrm) TRY(instruction.DecodeModRm());
    return ExchangeRegisters(*exit);
  }

  Result<void> GhcbExit(GhcbExitCode code, uint64_t information1 = 0, uint64_t information2 = 0) {
    exception_ = exchange_.Exit(code, information1, information2);
    return exception_ ? EFI_ABORTED : EFI_SUCCESS;
  }

  GuestException UnsupportedExit() {
    return exchange_.Exit(kUnsupported, context_.ExceptionData).value_or(GuestException{kGeneralProtectionVector, 0});
  }

  Result<uint64_t> Receive(GhcbField field) const {
    const auto value = exchange_.Take(field);
    return value ? Result<uint64_t>(*value) : EFI_UNSUPPORTED;
  }

  Result<void> ExchangeRegisters(const RegisterExit& exit) {
    for (const auto& [member, field, slot] : kSharedRegisters) {
      if ((exit.sent & member) != 0) exchange_.Put(field, context_.*slot);
    }
    if (exit.code == kVmmcall) {
      exchange_.Put(GhcbField::kPrivilegeLevel, (context_.Cs & kPrivilegeLevelMask) << kPrivilegeLevelShift);
    }
    TRY(GhcbExit(exit.code, exit.information));
    for (const auto& shared : kSharedRegisters) {
      if ((exit.received & shared.member) != 0) TRY(Receive(shared.field));
    }
    for (const auto& [member, field, slot] : kSharedRegisters) {
      if ((exit.received & member) != 0) context_.*slot = exchange_.Peek(field);
    }
    return {};
  }

  Result<void> ReadDr7(const ModRm& modrm) {
    RegisterSlot(context_, modrm.rm) = companion_.dr7_valid != 0 ? companion_.dr7 : kDr7AtReset;
    return {};
  }

  Result<void> WriteDr7(const ModRm& modrm) {
    const uint64_t value = RegisterSlot(context_, modrm.rm);
    exchange_.Put(GhcbField::kRax, value);
    TRY(GhcbExit(kWriteDr7));
    companion_.dr7 = value;
    companion_.dr7_valid = true;
    return {};
  }

  Result<CpuidResult> GhcbCpuid(const CpuidRequest& request) {
    exchange_.Put(GhcbField::kRax, request.leaf);
    exchange_.Put(GhcbField::kRcx, request.subleaf);
    if (request.leaf == kCpuidExtendedState) exchange_.Put(GhcbField::kXcr0, request.xcr0);
    TRY(GhcbExit(kCpuid));
    return CpuidResult{
        static_cast<uint32_t>(TRY(Receive(GhcbField::kRax))), static_cast<uint32_t>(TRY(Receive(GhcbField::kRbx))),
        static_cast<uint32_t>(TRY(Receive(GhcbField::kRcx))), static_cast<uint32_t>(TRY(Receive(GhcbField::kRdx)))};
  }

  Result<void> Cpuid() {
    CpuidRequest request{static_cast<uint32_t>(context_.Rax), static_cast<uint32_t>(context_.Rcx), kXcr0AtReset,
                         ReadCr4()};
    if (request.leaf == kCpuidExtendedState && (request.cr4 & kCr4OsUsesXsave) != 0)
      request.xcr0 = hardware::ReadXcr0();
    const auto ask_host = [&] { return GhcbCpuid(request); };
    const bool snp = (ReadModelSpecificRegister(kSevStatusMsr) & GuestSecurityPage::Sev::kSnpActive) != 0;
    const CpuidResult answer =
        TRY(snp ? AnswerFromCpuidPage(*PointerAt<SnpCpuidPage>(kSnpCpuidArea.base), request, ask_host) : ask_host());
    context_.Rax = answer.eax;
    context_.Rbx = answer.ebx;
    context_.Rcx = answer.ecx;
    context_.Rdx = answer.edx;
    return {};
  }

  Result<void> PortIo(const PortMove& move, unsigned address_size) {
    const uint64_t description = DescribePortMove(move, address_size);
    if (move.string) return PortString(move, description);
    const auto accumulator = RegisterOperand::Accumulator(move.size);
    exchange_.Put(GhcbField::kRax, move.input ? 0 : accumulator.Load(context_));
    TRY(GhcbExit(kPortIo, description));
    if (move.input) accumulator.Store(context_, TRY(Receive(GhcbField::kRax)));
    return {};
  }

  Result<void> PortString(const PortMove& move, uint64_t description) {
    uint64_t& address = move.input ? context_.Rdi : context_.Rsi;
    uint64_t single = 1;
    for (uint64_t& left = move.repeated ? context_.Rcx : single; left != 0;) {
      const uint64_t count = std::min<uint64_t>(left, exchange_.SharedBuffer().size() / move.size);
      const MutableBytes memory = MutableBytesAt(PointerAt(address), count * move.size);
      const MutableBytes shared = exchange_.SharedBuffer().first(memory.size());
      if (!move.input) MemoryMove(shared, memory);
      exchange_.OfferSharedBuffer();
      TRY(GhcbExit(kPortIo, description, count));
      if (move.input) MemoryMove(memory, shared);
      address += memory.size();
      left -= count;
    }
    return {};
  }

  Result<void> Mmio(const MmioMove& move) {
    if (!CheckMmioShared(move.address, move.size)) {
      exception_ = {kGeneralProtectionVector, 0};
      return EFI_ACCESS_DENIED;
    }
    Store(exchange_.SharedBuffer(), 0, move.value);
    exchange_.OfferSharedBuffer();
    TRY(GhcbExit(move.writes_memory ? kMmioWrite : kMmioRead, move.address, move.size));
    if (!move.writes_memory) move.Complete(context_, Load<uint64_t>(exchange_.SharedBuffer()));
    return {};
  }

  GhcbExchange exchange_;
  GhcbCompanion& companion_;
  Context& context_;
  std::optional<GuestException> exception_;
};

// Emulating one instruction can raise #VC for another, whose exchange must leave the first one's as it was.
class NestingLevel {
 public:
  explicit NestingLevel(Ghcb& ghcb) : ghcb_(ghcb), companion_(GhcbCompanion::Of(ghcb)) {
    if (++companion_.nesting_depth == 1) return;
    if (companion_.nesting_depth > kDeepestNesting || companion_.backup == nullptr) {
      companion_.nesting_depth = 0;
      hardware::SpinForever();
    }
    *companion_.backup = ghcb;
  }
  NestingLevel(const NestingLevel&) = delete;
  ~NestingLevel() {
    if (companion_.nesting_depth-- > 1) ghcb_ = *companion_.backup;
  }

 private:
  Ghcb& ghcb_;
  GhcbCompanion& companion_;
};

}  // namespace

bool HandleVmmCommunication(uint8_t& vector, Context& context) {
  const MaskedInterrupts masked;
  Ghcb& ghcb = CurrentGhcb();
  const NestingLevel level(ghcb);
  const std::optional<GuestException> exception = Emulation(ghcb, context).Run();
  if (!exception) return true;
  vector = exception->vector;
  if (exception->error_code) context.ExceptionData = *exception->error_code;
  return false;
}

}  // namespace lumvo::pei::inline lib
