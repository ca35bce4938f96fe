// The prefixes, operands and addressing forms of 64-bit moves and port instructions.
#include "pei/lib/instruction.h"

#include <algorithm>
#include <climits>

namespace lumvo::pei::inline lib {
namespace {

constexpr uint8_t kOperandSizePrefix = 0x66;
constexpr uint8_t kAddressSizePrefix = 0x67;
constexpr uint8_t kRepeatPrefixes[] = {0xF2, 0xF3};
constexpr uint8_t kSegmentAndLockPrefixes[] = {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0xF0};
constexpr uint8_t kEscape = 0x0F;

constexpr uint8_t kRex = 0x40;
constexpr uint8_t kRexMask = 0xF0;
constexpr uint8_t kRexWide = 0x8;
constexpr uint8_t kRexReg = 0x4;
constexpr uint8_t kRexIndex = 0x2;
constexpr uint8_t kRexBase = 0x1;

// Opcodes come in pairs. The odd one of a move or a port instruction has a full-size operand, the even one a byte; the
// odd one of an extending load reads a word.
constexpr uint16_t kWideForm = 1;
constexpr uint16_t kStoreRegister = 0x88;
constexpr uint16_t kLoadRegister = 0x8A;
constexpr uint16_t kLoadAccumulator = 0xA0;
constexpr uint16_t kStoreAccumulator = 0xA2;
constexpr uint16_t kStoreImmediate = 0xC6;
constexpr uint16_t kLoadZeroExtended = DecodedInstruction::kTwoByteOpcode | 0xB6;
constexpr uint16_t kLoadSignExtended = DecodedInstruction::kTwoByteOpcode | 0xBE;
constexpr uint16_t kInString = 0x6C;
constexpr uint16_t kOutString = 0x6E;
constexpr uint16_t kInImmediate = 0xE4;
constexpr uint16_t kOutImmediate = 0xE6;
constexpr uint16_t kIn = 0xEC;
constexpr uint16_t kOut = 0xEE;

enum Mode : unsigned { kNoDisplacement, kDisplacement8, kDisplacement32, kRegisterOperand };
constexpr unsigned kFieldMask = 7;
constexpr unsigned kScaledAddress = 4;  // As r/m: a SIB byte follows. As its index: there is none.
constexpr unsigned kNoBase = 5;         // With kNoDisplacement: 32 bits follow in place of a base register.
constexpr unsigned kFirstHighByte = 4;
constexpr unsigned kFirstExtendedRegister = 8;

// A ModRM byte and a SIB byte are cut alike.
struct ByteFields {
  explicit ByteFields(uint64_t byte)
      : top(static_cast<unsigned>(byte >> 6)), middle(byte >> 3 & kFieldMask), bottom(byte & kFieldMask) {}

  unsigned top, middle, bottom;
};

uint64_t LowBytes(uint64_t value, unsigned size) {
  return size == sizeof(value) ? value : value & ((uint64_t{1} << size * CHAR_BIT) - 1);
}

uint64_t SignExtend(uint64_t value, unsigned size) {
  const size_t unused = (sizeof(value) - size) * CHAR_BIT;
  return static_cast<uint64_t>(static_cast<int64_t>(value << unused) >> unused);
}

}  // namespace

uint64_t& RegisterSlot(Context& context, unsigned number) {
  static constexpr uint64_t Context::* kSlots[] = {&Context::Rax, &Context::Rcx, &Context::Rdx, &Context::Rbx,
                                                   &Context::Rsp, &Context::Rbp, &Context::Rsi, &Context::Rdi,
                                                   &Context::R8,  &Context::R9,  &Context::R10, &Context::R11,
                                                   &Context::R12, &Context::R13, &Context::R14, &Context::R15};
  return context.*std::span(kSlots)[number];
}

uint64_t RegisterOperand::Load(Context& context) const {
  return LowBytes(RegisterSlot(context, number) >> (high_byte ? CHAR_BIT : 0), size);
}

void RegisterOperand::Store(Context& context, uint64_t value) const {
  const unsigned shift = high_byte ? CHAR_BIT : 0;
  const uint64_t kept = size >= sizeof(uint32_t) ? 0 : ~(LowBytes(UINT64_MAX, size) << shift);
  uint64_t& slot = RegisterSlot(context, number);
  slot = (slot & kept) | LowBytes(value, size) << shift;
}

void MmioMove::Complete(Context& context, uint64_t loaded) const {
  destination.Store(context, sign_extends ? SignExtend(loaded, size) : LowBytes(loaded, size));
}

Result<DecodedInstruction> DecodedInstruction::DecodeInstructionPrefixes(Bytes code) {
  DecodedInstruction instruction(code);
  uint8_t byte = 0;
  do {
    if (instruction.length_ > kMostPrefixes) return EFI_ABORTED;
    byte = static_cast<uint8_t>(TRY(instruction.Take(1)));
  } while (instruction.ApplyPrefix(byte));
  instruction.opcode_ = byte == kEscape ? static_cast<uint16_t>(kTwoByteOpcode | TRY(instruction.Take(1))) : byte;
  return instruction;
}

Result<DecodedInstruction> DecodedInstruction::At(const Context& context) {
  return DecodeInstructionPrefixes(BytesAt(PointerAt(context.Rip), kLongestEncoding));
}

bool DecodedInstruction::ApplyPrefix(uint8_t prefix) {
  if ((prefix & kRexMask) == kRex) {
    rex_ = prefix;
    return true;
  }
  if (prefix == kOperandSizePrefix) {
    narrow_operand_ = true;
  } else if (prefix == kAddressSizePrefix) {
    address_size_ = sizeof(uint32_t);
  } else if (std::ranges::contains(kRepeatPrefixes, prefix)) {
    repeated_ = true;
  } else if (!std::ranges::contains(kSegmentAndLockPrefixes, prefix)) {
    return false;
  }
  rex_ = 0;  // It counts only right before the opcode.
  return true;
}

Result<uint64_t> DecodedInstruction::Take(unsigned size) {
  if (size > code_.size() - length_) return EFI_ABORTED;
  uint64_t value = 0;
  for (unsigned byte = 0; byte < size; ++byte) value |= uint64_t{code_[length_++]} << byte * CHAR_BIT;
  return value;
}

Result<uint64_t> DecodedInstruction::TakeSigned(unsigned size) { return SignExtend(TRY(Take(size)), size); }

unsigned DecodedInstruction::OperandSize() const {
  if ((rex_ & kRexWide) != 0) return sizeof(uint64_t);
  return narrow_operand_ ? sizeof(uint16_t) : sizeof(uint32_t);
}

unsigned DecodedInstruction::Extend(unsigned field, uint8_t rex_bit) const {
  return (rex_ & rex_bit) != 0 ? field + kFirstExtendedRegister : field;
}

RegisterOperand DecodedInstruction::Register(unsigned number, unsigned size) const {
  if (size == 1 && rex_ == 0 && number >= kFirstHighByte) return {number - kFirstHighByte, size, true};
  return {number, size};
}

Result<ModRm> DecodedInstruction::DecodeModRm() {
  const ByteFields fields(TRY(Take(1)));
  return ModRm{fields.top, Extend(fields.middle, kRexReg), Extend(fields.bottom, kRexBase)};
}

Result<uint64_t> DecodedInstruction::DecodeScaledAddress(Context& context, const ModRm& modrm) {
  const ByteFields sib(TRY(Take(1)));
  const unsigned index = Extend(sib.middle, kRexIndex);
  const uint64_t scaled = index == kScaledAddress ? 0 : RegisterSlot(context, index) << sib.top;
  if (modrm.mode == kNoDisplacement && sib.bottom == kNoBase) return scaled + TRY(TakeSigned(sizeof(uint32_t)));
  return scaled + RegisterSlot(context, Extend(sib.bottom, kRexBase));
}

Result<uint64_t> DecodedInstruction::DecodeAddress(Context& context, const ModRm& modrm, unsigned immediate_size) {
  if (modrm.mode == kRegisterOperand) return EFI_UNSUPPORTED;
  uint64_t address = 0;
  if ((modrm.rm & kFieldMask) == kScaledAddress) {
    address = TRY(DecodeScaledAddress(context, modrm));
  } else if ((modrm.rm & kFieldMask) == kNoBase && modrm.mode == kNoDisplacement) {
    address = TRY(TakeSigned(sizeof(uint32_t)));
    address += context.Rip + length_ + immediate_size;
  } else {
    address = RegisterSlot(context, modrm.rm);
  }
  if (modrm.mode != kNoDisplacement) address += TRY(TakeSigned(modrm.mode == kDisplacement8 ? 1 : sizeof(uint32_t)));
  return LowBytes(address, address_size_);
}

Result<MmioMove> DecodedInstruction::DecodeMmioMove(Context& context) {
  const auto pair = static_cast<uint16_t>(opcode_ & ~kWideForm);
  const bool wide = (opcode_ & kWideForm) != 0;
  MmioMove move{.writes_memory = pair == kStoreRegister || pair == kStoreAccumulator || pair == kStoreImmediate,
                .size = wide ? OperandSize() : 1,
                .sign_extends = pair == kLoadSignExtended};
  RegisterOperand operand = RegisterOperand::Accumulator(move.size);
  switch (pair) {
    case kLoadAccumulator:
    case kStoreAccumulator: move.address = TRY(Take(address_size_)); break;
    case kLoadRegister:
    case kStoreRegister: {
      const ModRm modrm = TRY(DecodeModRm());
      move.address = TRY(DecodeAddress(context, modrm, 0));
      operand = Register(modrm.reg, move.size);
      break;
    }
    case kLoadZeroExtended:
    case kLoadSignExtended: {
      const ModRm modrm = TRY(DecodeModRm());
      move.address = TRY(DecodeAddress(context, modrm, 0));
      move.size = wide ? sizeof(uint16_t) : 1;
      operand = Register(modrm.reg, OperandSize());
      break;
    }
    case kStoreImmediate: {
      const unsigned immediate_size = std::min<unsigned>(move.size, sizeof(uint32_t));
      const ModRm modrm = TRY(DecodeModRm());
      move.address = TRY(DecodeAddress(context, modrm, immediate_size));
      move.value = LowBytes(TRY(TakeSigned(immediate_size)), move.size);
      return move;
    }
    default: return EFI_UNSUPPORTED;
  }
  if (move.writes_memory) {
    move.value = operand.Load(context);
  } else {
    move.destination = operand;
  }
  return move;
}

Result<PortMove> DecodedInstruction::DecodePortMove(const Context& context) {
  const auto pair = static_cast<uint16_t>(opcode_ & ~kWideForm);
  const bool input = pair == kIn || pair == kInImmediate || pair == kInString;
  if (!input && pair != kOut && pair != kOutImmediate && pair != kOutString) return EFI_UNSUPPORTED;
  const uint64_t port = pair == kInImmediate || pair == kOutImmediate ? TRY(Take(1)) : context.Rdx;
  return PortMove{.port = static_cast<uint16_t>(port),
                  .size = (opcode_ & kWideForm) != 0 ? std::min<unsigned>(OperandSize(), sizeof(uint32_t)) : 1,
                  .input = input,
                  .string = pair == kInString || pair == kOutString,
                  .repeated = repeated_};
}

}  // namespace lumvo::pei::inline lib
