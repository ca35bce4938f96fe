// Emulates, through calls to the host, the instruction that raised #VE. The TDX module says which kind it was.
#include "base/machine/guest.h"
#include "base/memory/sizes.h"
#include "pei/lib/fatal.h"
#include "pei/lib/guest_exceptions.h"
#include "pei/lib/instruction.h"

namespace lumvo::pei::inline lib {
namespace {

enum class ExitReason : uint32_t {
  kCpuid = 10,
  kHalt = 12,
  kInvd = 13,
  kRdpmc = 15,
  kVmcall = 18,
  kPortIo = 30,
  kReadMsr = 31,
  kWriteMsr = 32,
  kMwait = 36,
  kMonitor = 39,
  kMmio = 48,
  kWbinvd = 54,
};

struct ExitInformation {
  ExitReason reason;
  uint64_t qualification;
  uint64_t physical_address;
  uint32_t instruction_length;
};

Result<ExitInformation> ReadExitInformation() {
  const auto outputs = IssueTdcall(TdcallLeaf::kExceptionInformation);
  if (!outputs) return EFI_DEVICE_ERROR;
  return ExitInformation{static_cast<ExitReason>(outputs->rcx), outputs->rdx, outputs->r9,
                         static_cast<uint32_t>(outputs->r10)};
}

Result<uint64_t> AskHost(TdvmcallFunction function, auto... inputs) {
  const auto answer = IssueTdvmcall(function, inputs...);
  return answer ? Result<uint64_t>(*answer) : EFI_DEVICE_ERROR;
}

Result<void> Cpuid(Context& context) {
  const auto answer = AskTdxHostForCpuid(static_cast<uint32_t>(context.Rax), static_cast<uint32_t>(context.Rcx));
  if (!answer) return EFI_DEVICE_ERROR;
  context.Rax = answer->eax;
  context.Rbx = answer->ebx;
  context.Rcx = answer->ecx;
  context.Rdx = answer->edx;
  return {};
}

Result<PortMove> DecodeQualification(uint64_t qualification) {
  const PortMove move{.port = static_cast<uint16_t>(BitField(qualification, 31, 16)),
                      .size = static_cast<unsigned>(BitField(qualification, 2, 0)) + 1,
                      .input = (qualification & Bit(3)) != 0,
                      .string = (qualification & Bit(4)) != 0,
                      .repeated = (qualification & Bit(5)) != 0};
  if (!std::has_single_bit(move.size) || move.size > sizeof(uint32_t)) return EFI_UNSUPPORTED;
  return move;
}

Result<uint64_t> MovePortElement(const PortMove& move, uint64_t value) {
  return AskHost(TdvmcallFunction::kPort, move.size, move.input ? kTdvmcallRead : kTdvmcallWrite, move.port,
                 move.input ? 0 : value);
}

Result<void> PortString(const PortMove& move, Context& context) {
  uint64_t& address = move.input ? context.Rdi : context.Rsi;
  uint64_t single = 1;
  for (uint64_t& left = move.repeated ? context.Rcx : single; left != 0; --left, address += move.size) {
    const MutableBytes memory = MutableBytesAt(PointerAt(address), move.size);
    uint64_t value = 0;
    if (!move.input) MemoryMove(MutableBytesOf(value), memory);
    value = TRY(MovePortElement(move, value));
    if (move.input) MemoryMove(memory, BytesOf(value).first(move.size));
  }
  return {};
}

Result<void> PortIo(const PortMove& move, Context& context) {
  if (move.string) return PortString(move, context);
  const auto accumulator = RegisterOperand::Accumulator(move.size);
  const uint64_t value = TRY(MovePortElement(move, accumulator.Load(context)));
  if (move.input) accumulator.Store(context, value);
  return {};
}

Result<void> ReadMsr(Context& context) {
  const uint64_t value = TRY(AskHost(TdvmcallFunction::kReadMsr, static_cast<uint32_t>(context.Rcx)));
  context.Rax = BitField(value, 31, 0);
  context.Rdx = BitField(value, 63, 32);
  return {};
}

Result<void> WriteMsr(const Context& context) {
  const uint64_t value = context.Rdx << 32 | BitField(context.Rax, 31, 0);
  return AskHost(TdvmcallFunction::kWriteMsr, static_cast<uint32_t>(context.Rcx), value).Status();
}

// Only a shared address can be a device's: a fault on a private one is the host taking memory away.
Result<void> Mmio(ExitInformation& exit, Context& context) {
  if ((exit.physical_address & ReadTdxSharedBitMask()) == 0) return EFI_ACCESS_DENIED;
  DecodedInstruction instruction = TRY(DecodedInstruction::At(context));
  const MmioMove move = TRY(instruction.DecodeMmioMove(context));
  const uint64_t value =
      TRY(AskHost(TdvmcallFunction::kMappedRegister, move.size, move.writes_memory ? kTdvmcallWrite : kTdvmcallRead,
                  exit.physical_address, move.value));
  if (!move.writes_memory) move.Complete(context, value);
  // The processor need not report a length for this kind of exit.
  if (exit.instruction_length == 0) exit.instruction_length = static_cast<uint32_t>(instruction.Length());
  return {};
}

Result<void> Emulate(ExitInformation& exit, Context& context) {
  switch (exit.reason) {
    using enum ExitReason;
    case kCpuid: return Cpuid(context);
    case kHalt: return AskHost(TdvmcallFunction::kHalt).Status();
    case kPortIo: return PortIo(TRY(DecodeQualification(exit.qualification)), context);
    case kReadMsr: return ReadMsr(context);
    case kWriteMsr: return WriteMsr(context);
    case kMmio: return Mmio(exit, context);
    case kInvd:
    case kRdpmc:
    case kVmcall:
    case kMwait:
    case kMonitor:
    case kWbinvd: return {};
  }
  return EFI_UNSUPPORTED;
}

}  // namespace

bool HandleVirtualizationException(uint8_t& /*vector*/, Context& context) {
  auto exit = ReadExitInformation();
  if (!exit || !Emulate(*exit, context)) StopMachine();
  context.Rip += exit->instruction_length;
  return true;
}

}  // namespace lumvo::pei::inline lib
